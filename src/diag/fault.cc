/*
 * Makes fault values from printf-style formats, with errno_fault taking errno before formatting
 * can change it; end_with_fault passes a fault to fatal_code.
 */
#include "diag/fault.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

std::string format_text(const char* fmt, va_list args) {
  va_list copy;
  // Formatting first works on a copy, so a text too long for the buffer can be formatted again
  // from `args` at its exact size.
  va_copy(copy, args);
  char small[512];
  int count = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (count < 0) return std::string();
  if (size_t(count) < sizeof small) return std::string(small, size_t(count));
  std::string text(size_t(count) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(size_t(count));
  return text;
}

}  // namespace

fault fault_text(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fault made{-1, format_text(fmt, args)};
  va_end(args);
  return made;
}

fault errno_fault(const char* fmt, ...) {
  int code = errno;
  va_list args;
  va_start(args, fmt);
  fault made{code == 0 ? -1 : code, format_text(fmt, args)};
  va_end(args);
  return made;
}

void end_with_fault(const fault& f) { fatal_code(f.code, "%s", f.text.c_str()); }
