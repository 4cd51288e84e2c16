// Names converted to UCS-2 for Joliet and UDF, with the optional decoding of
// GBK double-byte characters, or whole UTF-8 sequences for the "utf-8" set.
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "names/charset.h"
#include "names/charset_tables.h"
#include "names/utf8.h"

namespace {

constexpr uint16_t kReplacement = 0x005F;  // "_"

// Whether text starts a GBK pair: a lead byte, then a trail byte whose cell
// holds a character. text[0] is not 0, so text[1] is still inside the string.
bool starts_gbk_pair(const uint8_t* text) { return gbk_cell(text[0], text[1]) != 0; }

bool forbidden_in_joliet(char32_t value) { return value < 0x80 && std::strchr("*/:;?\\", int(value)) != nullptr; }

// The UCS-2 value of one byte that is not part of a GBK pair: "_" for
// unmappable bytes, control codes and the characters Joliet forbids.
uint16_t single_byte_value(uint8_t byte, const charset* set) {
  uint16_t value = set->to_unicode[byte];
  const uint8_t* page = set->from_unicode[value >> 8];
  uint8_t code = page != nullptr ? page[value & 0xFF] : 0;
  if (code != byte || code < 0x20 || code == 0x7F || forbidden_in_joliet(code)) return kReplacement;
  return value;
}

// One UTF-8 character: UCS-2 has no room for values beyond U+FFFF, and C0 and
// C1 control codes are unmapped as in the 8-bit sets.
uint16_t utf8_value(const uint8_t*& p) {
  char32_t value;
  p += decode_utf8(p, value);
  if (value == kInvalidUtf8 || value > 0xFFFF || value < 0x20 || (value >= 0x7F && value <= 0x9F) ||
      forbidden_in_joliet(value)) {
    return kReplacement;
  }
  return uint16_t(value);
}

// Bytes of the character at p, as next_ucs2 steps.
int character_bytes(const uint8_t* p, const charset* set, bool gbk) {
  if (set != nullptr && set->utf8) {
    char32_t value;
    return decode_utf8(p, value);
  }
  return gbk && starts_gbk_pair(p) ? 2 : 1;
}

}  // namespace

uint16_t gbk_cell(uint8_t lead, uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40) return 0;
  return kGbkTable[(lead - 0x81) * kGbkColumns + (trail - 0x40)];
}

int ucs2_length(const char* text, bool gbk) { return ucs2_length(text, nullptr, gbk); }

int ucs2_length(const char* text, const charset* set, bool gbk) {
  long limit = 2L * settings.joliet_name_limit;
  const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  long length = 0;
  while (*p != 0 && length < limit) {
    p += character_bytes(p, set, gbk);
    length += 2;
  }
  return int(length);
}

uint16_t next_ucs2(const uint8_t*& p, const charset* set, bool gbk) {
  if (*p == 0) return 0;
  // UTF-8 names hold no GBK pairs: the set decides how bytes group.
  if (set->utf8) return utf8_value(p);
  if (gbk && starts_gbk_pair(p)) {
    uint16_t value = gbk_cell(p[0], p[1]);
    p += 2;
    return value;
  }
  return single_byte_value(*p++, set);
}

void to_ucs2(uint8_t* out, int out_length, const char* text, const charset* set, bool gbk) {
  const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  for (int i = 0; i + 2 <= out_length; i += 2) {
    uint16_t value = next_ucs2(p, set, gbk);  // past the end of the text: U+0000, and nothing more is read
    out[i] = uint8_t(value >> 8);
    out[i + 1] = uint8_t(value);
  }
  if (out_length > 0 && out_length % 2 == 1) out[out_length - 1] = 0;
}

std::u16string name_to_ucs2(const char* text, const charset* set, bool gbk, int max_characters) {
  const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  std::u16string name;
  while (*p != 0 && int(name.size()) < max_characters) name.push_back(char16_t(next_ucs2(p, set, gbk)));
  return name;
}
