// Placeholder until the character-set tables land: identity sets only.
#include "names/charset.h"

#include "driver/settings.h"

namespace {
charset g_default = [] {
  charset c;
  c.name = "default";
  static uint8_t page[256];
  for (int i = 0; i < 256; i++) {
    c.to_unicode[i] = uint16_t(i);
    page[i] = uint8_t(i);
  }
  c.from_unicode[0] = page;
  return c;
}();
}  // namespace

charset* input_set = &g_default;
charset* output_set = &g_default;
charset* hfs_input_set = &g_default;
charset* hfs_output_set = &g_default;

charset* default_charset() { return &g_default; }
int register_charset(charset*) { return 0; }
charset* find_charset(const char*) { return nullptr; }
charset* load_charset(const char*) { return nullptr; }
void list_charsets() {}
void register_builtin_charsets() {}
int load_charset_file(const char*) { return -1; }
void select_charsets() {}
uint8_t convert_byte(uint8_t code, const charset* from, const charset* to) {
  if (from == to) return code;
  uint16_t u = from->to_unicode[code];
  const uint8_t* page = to->from_unicode[u >> 8];
  if (page == nullptr || page[u & 0xFF] == 0) return '_';
  return page[u & 0xFF];
}
int ucs2_length(const char* text, bool) {
  int n = 0;
  while (text[n] != 0) n++;
  int limit = 2 * settings.joliet_name_limit;
  return 2 * n > limit ? limit : 2 * n;
}
void to_ucs2(uint8_t* out, int out_length, const char* text, const charset* set, bool) {
  int i = 0;
  for (; i + 1 < out_length; i += 2) {
    uint8_t b = uint8_t(*text);
    if (b != 0) text++;
    uint16_t u = set->to_unicode[b];
    out[i] = uint8_t(u >> 8);
    out[i + 1] = uint8_t(u);
  }
  if (out_length % 2 == 1) out[out_length - 1] = 0;
}
uint16_t gbk_cell(uint8_t, uint8_t) { return 0; }
