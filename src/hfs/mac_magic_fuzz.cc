// Fuzz target: the lines of a magic file ("-magic"), then the tests run
// over the input itself as a file's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hfs/mac_magic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  magic_table table;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    magic_test test;
    if (parse_magic_line(text.substr(start, end - start), test)) table.add(test);
    start = end;
  }
  if (table.bytes_needed() > kMagicReadMax) __builtin_trap();
  auto found = table.match(data, size);
  char creator[4], type[4];
  if (found) magic_codes(*found, creator, type);
  return 0;
}
