// Reading lines of outside text files (the run-control file, list files,
// path lists, character-set mapping files) with a bound: a file without line
// feeds (/dev/zero, a binary) must not make a line grow until memory runs
// out, and a read error must not pass for the end of the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "diag/fault.h"

/// Longest line (line feed included) any input text file may hold.
inline constexpr size_t kMaxInputLine = 65536;

enum class line_status {
  line,      ///< a line was read (with its line feed, unless the file ended)
  end,       ///< the end of the file, nothing read
  too_long,  ///< more than the limit without a line feed
  error,     ///< a read error; errno says which
};

/// Reads the next line into `line` (replacing its contents).
line_status read_bounded_line(std::FILE* file, std::string& line, size_t limit = kMaxInputLine);

/// The fault of a line that could not be read: a read error with the
/// system's text and `unreadable` (a format taking the path), a line beyond
/// the bound with "%s: line %lu is longer than %lu bytes\n".
fault unreadable_line_fault(line_status status, const char* path, unsigned long number, const char* unreadable,
                            size_t limit = kMaxInputLine);
/// Ends the run with unreadable_line_fault.
[[noreturn]] void fatal_unreadable_line(line_status status, const char* path, unsigned long number,
                                        const char* unreadable, size_t limit = kMaxInputLine);
