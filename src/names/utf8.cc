/*
 * Decodes UTF-8 one sequence at a time and builds the other checks on that decoder:
 * looks_like_utf8 walks a whole name, utf8_prefix_bytes counts the bytes of whole characters for a
 * cut, and locale_is_utf8 reads the codeset from the environment. Every invalid byte advances by
 * exactly one, so each loop keeps stepping and stops at the zero byte.
 */
#include "names/utf8.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

int decode_utf8(const uint8_t* text, char32_t& value) {
  uint8_t lead = text[0];
  value = kInvalidUtf8;
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  int length = 0;
  char32_t smallest = 0;
  // The lead byte's payload bits start the value. For "\xC3\x84", C3 gives 3, and the continuation
  // 0x84 adds its low six bits: 3 << 6 | 4 = 0xC4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, smallest = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, smallest = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, smallest = 0x10000, value = lead & 0x07;
  } else {
    value = kInvalidUtf8;  // a continuation byte, an overlong lead (C0, C1) or F5 and above
    return 1;
  }
  // The zero byte that ends the text is no continuation byte, so nothing
  // beyond it is read.
  for (int i = 1; i < length; i++) {
    if (!continuation(text[i])) {
      value = kInvalidUtf8;
      return 1;
    }
    value = value << 6 | (text[i] & 0x3F);
  }
  // smallest rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it is invalid
  // even though every byte has the right shape.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    value = kInvalidUtf8;
    return 1;
  }
  return length;
}

bool looks_like_utf8(const char* name) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  bool above_ascii = false;
  while (*p != 0) {
    char32_t value;
    int length = decode_utf8(p, value);
    if (value == kInvalidUtf8) return false;
    above_ascii = above_ascii || value > 0x7F;
    p += length;
  }
  // A name made only of ASCII bytes returns false, as it says nothing about the encoding.
  return above_ascii;
}

size_t utf8_prefix_bytes(const char* name, int characters) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  size_t bytes = 0;
  // The zero byte ends the count early. Asking for 9 characters of a 13-byte name with four
  // characters gives 13.
  for (int i = 0; i < characters && p[bytes] != 0; i++) {
    char32_t value;
    bytes += size_t(decode_utf8(p + bytes, value));
  }
  return bytes;
}

bool locale_is_utf8() {
  const char* locale = nullptr;
  // The first variable that is set and non-empty wins, so an empty LC_ALL falls through to
  // LC_CTYPE.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(variable);
    if (locale != nullptr && *locale != 0) break;
  }
  if (locale == nullptr) return false;
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  std::string codeset;
  // Dashes and underscores are dropped, letters are lowercased, and an "@" modifier ends the
  // codeset, so "UTF-8@euro" becomes "utf8".
  for (const char* p = dot + 1; *p != 0 && *p != '@'; p++) {
    if (*p != '-' && *p != '_') codeset += char(std::tolower(static_cast<unsigned char>(*p)));
  }
  return codeset == "utf8";
}
