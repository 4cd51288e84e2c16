// The text by which identical file contents find each other: the data size
// and the MD5 digest of the data, and the digest's text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Length of an MD5 digest in hexadecimal characters.
inline constexpr size_t kMd5HexLength = 32;

/// Lower-case hexadecimal, two characters per byte in the bytes' order.
std::string hex_text(const uint8_t* bytes, size_t count);

/// The data size as a signed decimal number without padding, followed at
/// once by the digest text: a 3-byte file gives "3" and 32 hex characters.
std::string content_key(uint32_t data_size, std::string_view md5_hex);
