// ISO 9660 number fields (ECMA-119 7.2, 7.3). A both-byte-order field holds the
// little-endian form followed by the big-endian form of one value.
#pragma once

#include <cstdint>

// Each writer keeps only the low 8, 16 or 32 bits of v and drops the rest, so put_le16(p, 0x12345)
// writes 0x45, 0x23.
inline void put_le16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put_be16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// Four bytes for one value: the little-endian pair at p, then the big-endian pair at p + 2; 0x0506
// gives 06 05 05 06.
inline void put_both16(uint8_t* p, uint32_t v) {
  put_le16(p, v);
  put_be16(p + 2, v);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
// Eight bytes: the little-endian four at p, then the big-endian four at p + 4.
inline void put_both32(uint8_t* p, uint32_t v) {
  put_le32(p, v);
  put_be32(p + 4, v);
}
// Each reader assembles the value from bytes in the order named; for a both-byte-order field, give
// it the start of the matching half.
inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint32_t get_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
