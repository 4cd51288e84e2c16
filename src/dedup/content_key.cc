#include "dedup/content_key.h"

#include <cstdio>

std::string hex_text(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; i++) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string content_key(uint32_t data_size, std::string_view md5_hex) {
  char size_text[16];
  // Sizes are capped below 2^31 by the scan, so the signed form is the size.
  int length = std::snprintf(size_text, sizeof size_text, "%d", int32_t(data_size));
  std::string key(size_text, size_t(length));
  key.append(md5_hex);
  return key;
}
