#include "diag/diag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

int g_argc = 0;
char** g_argv = nullptr;
std::string* g_name = nullptr;

struct exit_callback {
  exit_callback* next;
  void (*callback)(int, void*);
  void* data;
};
exit_callback* g_callbacks = nullptr;

// The system text of an error number, or "Error %d" where there is none.
std::string system_text(int code) {
  const char* text = code >= 0 ? strerrordesc_np(code) : nullptr;
  if (text != nullptr) return text;
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "Error %d", code);
  return buffer;
}

// Writes the prefix and the caller's text in one piece to standard error.
void emit(int code, const char* fmt, va_list args) {
  std::string prefix = std::string(program_name()) + ": ";
  if (code >= 0) prefix += system_text(code) + ". ";
  std::fputs(prefix.c_str(), stderr);
  std::vfprintf(stderr, fmt, args);
  check_text_stream(stderr);
}

}  // namespace

void save_program_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  delete g_name;
  g_name = new std::string(argc > 0 && argv[0] != nullptr ? argv[0] : "?");
}

const char* program_name() { return g_name != nullptr ? g_name->c_str() : "?"; }
int saved_arg_count() { return g_argc; }
char** saved_args() { return g_argv; }

void check_text_stream(std::FILE* stream) {
  if (!std::ferror(stream)) return;
  static const char text[] = "Condition not caught: file_write_err.\nRaisecond: not implemented.\n";
  ssize_t ignored = ::write(2, text, sizeof text - 1);
  (void)ignored;
  _exit(255);
}

void exit_program(int status) {
  while (g_callbacks != nullptr) {
    exit_callback* entry = g_callbacks;
    g_callbacks = entry->next;
    entry->callback(status, entry->data);
    delete entry;
  }
  // A run that ends well must have delivered what it printed; a failing run
  // keeps its own status (standard output may be the broken image stream).
  std::fflush(stdout);
  if (status == 0) check_text_stream(stdout);
  std::exit(status);
}

int add_exit_callback(void (*callback)(int, void*), void* data) {
  auto* entry = new (std::nothrow) exit_callback{g_callbacks, callback, data};
  if (entry == nullptr) return -1;
  g_callbacks = entry;
  return 0;
}

void fatal_errno(const char* fmt, ...) {
  int code = errno;
  if (code == 0) code = -1;
  va_list args;
  va_start(args, fmt);
  emit(code, fmt, args);
  va_end(args);
  exit_program(code);
}

void fatal_code(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emit(code, fmt, args);
  va_end(args);
  // A code of 0 would end the run with status 0 although it failed.
  exit_program(code == 0 ? -1 : code);
}

int warn_errno(const char* fmt, ...) {
  int code = errno;
  va_list args;
  va_start(args, fmt);
  emit(code, fmt, args);
  va_end(args);
  return code;
}

int warn_code(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emit(code, fmt, args);
  va_end(args);
  return code;
}

int diag_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int count = std::vfprintf(stderr, fmt, args);
  va_end(args);
  check_text_stream(stderr);
  return count;
}

int format_to(char* buffer, std::size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int count = std::vsnprintf(buffer, size, fmt, args);
  va_end(args);
  return count;
}
