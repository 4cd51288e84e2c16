/*
 * Reads lines byte by byte under a bound, and turns a line that could not be read into a fault or
 * into the end of the run.
 */
#include "diag/line_reader.h"

#include <cerrno>

#include "diag/diag.h"
#include "diag/fault.h"

line_status read_bounded_line(std::FILE* file, std::string& line, size_t limit) {
  line.clear();
  errno = 0;
  int c;
  while ((c = std::getc(file)) != EOF) {
    // The bound is checked before a byte is stored, and the byte past it is pushed back, so limit
    // 4 on "abcd\n" gives "abcd" and leaves "\n" unread.
    if (line.size() == limit) {
      std::ungetc(c, file);
      return line_status::too_long;
    }
    line += char(c);
    if (c == '\n') return line_status::line;
  }
  if (std::ferror(file)) {
    // An errno of 0 on a stream error becomes EIO, so the fault still carries system text.
    if (errno == 0) errno = EIO;
    return line_status::error;
  }
  return line.empty() ? line_status::end : line_status::line;
}

fault unreadable_line_fault(line_status status, const char* path, unsigned long number, const char* unreadable,
                            size_t limit) {
  if (status == line_status::too_long) {
    return fault_text("%s: line %lu is longer than %lu bytes\n", path, number, (unsigned long)limit);
  }
  return errno_fault(unreadable, path);
}

void fatal_unreadable_line(line_status status, const char* path, unsigned long number, const char* unreadable,
                           size_t limit) {
  end_with_fault(unreadable_line_fault(status, path, number, unreadable, limit));
}
