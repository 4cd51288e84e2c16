// Message and exit operations: every error, warning and progress text of the
// program goes through here. Messages carry their own trailing newline.
#pragma once

#include <cstdarg>
#include <cstdio>

#define QV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

/// Records the argument vector (not copied) and a private copy of argv[0].
void save_program_args(int argc, char** argv);
/// The first command-line word as typed, or "?" before save_program_args.
const char* program_name();
int saved_arg_count();
char** saved_args();

/// Prints "name: <system text>. <message>" for the current errno and ends the
/// process with that error number. An errno of 0 (a short read, an end of
/// file) would mean exit status 0, a failure reported as success, so that case
/// prints no system text and ends with status 255 instead.
[[noreturn]] void fatal_errno(const char* fmt, ...) QV_PRINTF(1, 2);
/// Prints the prefixed message; code >= 0 adds the system text of that code.
/// Ends the process with the code (-1 gives exit status 255).
[[noreturn]] void fatal_code(int code, const char* fmt, ...) QV_PRINTF(2, 3);
/// As fatal_errno but returns the error number.
int warn_errno(const char* fmt, ...) QV_PRINTF(1, 2);
/// As fatal_code but returns the code.
int warn_code(int code, const char* fmt, ...) QV_PRINTF(2, 3);
/// The formatted text alone on standard error; returns the character count.
int diag_printf(const char* fmt, ...) QV_PRINTF(1, 2);

/// Runs the exit callbacks (newest first) and ends the process.
[[noreturn]] void exit_program(int status);
/// Registers a callback run by exit_program; returns 0, or -1 without memory.
int add_exit_callback(void (*callback)(int status, void* data), void* data);

/// Checks a text stream after writing to it: a stream in its error state stops
/// the program at once with a non-zero status (a lost message must not pass
/// unnoticed, least of all on the way to a status 0).
void check_text_stream(std::FILE* stream);

/// Formats into a std::string-like growing buffer; used for in-memory texts.
int format_to(char* buffer, std::size_t size, const char* fmt, ...) QV_PRINTF(3, 4);
