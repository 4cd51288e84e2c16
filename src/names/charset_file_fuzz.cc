// Fuzz target: character-set mapping files. Each input is written to one
// file, loaded, checked and converted through, then unregistered again so
// that the next input is read anew and the registry never grows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diag/fuzz_input_file.h"
#include "names/charset.h"

namespace {

fuzz_input_file g_input;

void set_up() {
  g_input.create("charset", "input.map");
  register_builtin_charsets();
}

// Every mapped code leads back, through the reverse table, to a code of the
// same value (the last of them).
void check_reverse_table(const charset& set) {
  for (int code = 1; code < 256; code++) {
    uint16_t value = set.to_unicode[code];
    if (value == 0) continue;
    const uint8_t* page = set.from_unicode[value >> 8];
    if (page == nullptr || page[value & 0xFF] < code) __builtin_trap();
    if (set.to_unicode[page[value & 0xFF]] != value) __builtin_trap();
  }
}

void convert_through(const charset* set, const uint8_t* data, size_t size) {
  const charset* others[] = {default_charset(), find_charset("iso8859-1"), find_charset("cp437"),
                             find_charset("koi8-r")};
  for (const charset* other : others) {
    if (other == nullptr) __builtin_trap();
    for (int code = 0; code < 256; code++) {
      convert_byte(uint8_t(code), set, other);
      convert_byte(uint8_t(code), other, set);
    }
  }
  // The first bytes of the input, as a name, to UCS-2 with and without GBK.
  std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  for (bool gbk : {false, true}) {
    int length = ucs2_length(text.c_str(), gbk);
    std::vector<uint8_t> out(size_t(length) + 1);
    to_ucs2(out.data(), length + 1, text.c_str(), set, gbk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  g_input.write(data, size);
  if (load_charset_file(g_input.file().c_str()) != 0) {
    if (find_charset(g_input.file().c_str()) != nullptr) __builtin_trap();  // failed, yet registered
    return 0;
  }
  std::unique_ptr<charset> set(unregister_charset(g_input.file().c_str()));
  if (set == nullptr || set->name != g_input.file()) __builtin_trap();
  check_reverse_table(*set);
  convert_through(set.get(), data, size);
  return 0;
}
