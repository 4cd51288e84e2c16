// The building blocks every UDF descriptor is made of: the descriptor tag
// with its checksum and CRC, the timestamp, the character set specification,
// the entity identifiers and the CS0 character strings. Leaf code: it knows
// the character set it is handed, nothing of the tree or the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct charset;

namespace udf {

inline void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
inline void put64(uint8_t* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}
inline uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

/// The 16-bit CRC of descriptors: polynomial 0x1021, initial value 0, most
/// significant bit first, no final inversion.
uint16_t crc16(const uint8_t* data, size_t length);

/// Fills the 16-byte tag of the descriptor at d, which is `length` bytes
/// long: identifier, version 2, CRC over bytes 16 to length - 1, location,
/// and last the checksum (which leaves out its own byte).
void finish_tag(uint8_t* d, uint16_t identifier, uint32_t length, uint32_t location);

/// The 12-byte timestamp of a 7-byte ISO 9660 directory-record date.
void put_timestamp(uint8_t* out, const uint8_t* date7);

/// The 64-byte CS0 character set specification.
void put_charspec(uint8_t* out);

/// Entity identifiers (32 bytes each).
void put_implementation_id(uint8_t* out);  // "*quorvel"
void put_domain_id(uint8_t* out);          // "*OSTA UDF Compliant", 1.02, write protected
void put_lv_info_id(uint8_t* out);         // "*UDF LV Info", 1.02
void put_nsr_id(uint8_t* out);             // "+NSR02", flags 2

/// A name in the compressed CS0 form: the form byte (8 or 16), then the
/// characters (one byte each, or two bytes high byte first). The text is
/// taken to UCS-2 as Joliet does (set, optional GBK pairs, the Joliet name
/// limit), then cut to 1024 bytes of UCS-2 and to max_bytes characters;
/// the 16-bit form is further cut to max_bytes bytes (an even number).
std::string cs0_string(const char* text, const charset* set, bool gbk, int max_bytes);

/// The longest file identifier a file identifier descriptor can carry.
inline constexpr int kMaxIdentifierBytes = 255;
/// A file identifier: cs0_string cut so that it fits kMaxIdentifierBytes.
std::string cs0_identifier(const char* text, const charset* set, bool gbk);

/// A d-string in a field of `width` bytes: the CS0 form, zeros, and the
/// number of bytes used in the last byte of the field.
void put_dstring(uint8_t* field, int width, const char* text, const charset* set, bool gbk);

}  // namespace udf
