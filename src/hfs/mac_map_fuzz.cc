// Fuzz target: the lines of an extension mapping file ("-map"), then
// lookups of names taken from the same input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hfs/mac_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  mac_mapping mapping;
  mapping.reset("unix", "TEXT", 0);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    map_row row;
    if (parse_map_line(text.substr(start, end - start), row) == map_line_kind::row) mapping.add(row);
    start = end;
  }
  for (size_t cut = 0; cut < text.size() && cut < 64; cut += 7) mapping.lookup(text.substr(cut, 16));
  return 0;
}
