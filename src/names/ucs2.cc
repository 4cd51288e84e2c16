// Names converted to UCS-2 for Joliet and UDF, with the optional decoding of
// GBK double-byte characters.
#include <cstring>

#include "driver/settings.h"
#include "names/charset.h"
#include "names/charset_tables.h"

namespace {

// Whether text starts a GBK pair: a lead byte, then a trail byte whose cell
// holds a character. text[0] is not 0, so text[1] is still inside the string.
bool starts_gbk_pair(const uint8_t* text) { return gbk_cell(text[0], text[1]) != 0; }

// The UCS-2 value of one byte that is not part of a GBK pair: "_" for
// unmappable bytes, control codes and the characters Joliet forbids.
uint16_t single_byte_value(uint8_t byte, const charset* set) {
  uint16_t value = set->to_unicode[byte];
  const uint8_t* page = set->from_unicode[value >> 8];
  uint8_t code = page != nullptr ? page[value & 0xFF] : 0;
  if (code != byte || code < 0x20 || code == 0x7F || std::strchr("*/:;?\\", code) != nullptr) {
    return 0x005F;
  }
  return value;
}

}  // namespace

uint16_t gbk_cell(uint8_t lead, uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40) return 0;
  return kGbkTable[(lead - 0x81) * kGbkColumns + (trail - 0x40)];
}

int ucs2_length(const char* text, bool gbk) {
  long limit = 2L * settings.joliet_name_limit;
  const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  long length = 0;
  while (*p != 0 && length < limit) {
    p += gbk && starts_gbk_pair(p) ? 2 : 1;
    length += 2;
  }
  return int(length);
}

void to_ucs2(uint8_t* out, int out_length, const char* text, const charset* set, bool gbk) {
  const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  for (int i = 0; i + 2 <= out_length; i += 2) {
    uint16_t value = 0;  // past the end of the text: U+0000, and nothing more is read
    if (*p != 0 && gbk && starts_gbk_pair(p)) {
      value = gbk_cell(p[0], p[1]);
      p += 2;
    } else if (*p != 0) {
      value = single_byte_value(*p, set);
      p++;
    }
    out[i] = uint8_t(value >> 8);
    out[i + 1] = uint8_t(value);
  }
  if (out_length > 0 && out_length % 2 == 1) out[out_length - 1] = 0;
}
