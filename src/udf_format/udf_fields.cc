/*
 * Implements the field encoders that UDF descriptors share: the descriptor CRC, tag completion,
 * timestamps, entity identifiers, the character set specification and CS0 strings. Text goes from
 * the given character set to big-endian UCS-2 through the charset helpers. compress then picks the
 * 8-bit form when every high byte is zero and the 16-bit form otherwise. The CRC table is built on
 * first use and reused after that.
 */
#include "udf_format/udf_fields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "names/charset.h"
#include "udf_format/udf_layout.h"

namespace udf {

namespace {

const uint16_t* crc_table() {
  static uint16_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t crc = i << 8;
      // Shifts out the most significant bit first, folding in the polynomial 0x1021 whenever the
      // top bit was set.
      for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
      table[i] = uint16_t(crc);
    }
    built = true;
  }
  return table;
}

void put_regid(uint8_t* out, uint8_t flags, const char* identifier) {
  out[regid::kFlags] = flags;
  // Copies at most kIdentifierSize bytes with no terminator; the rest of the field keeps the
  // caller's zeros.
  std::memcpy(out + regid::kIdentifier, identifier,
              std::min(std::strlen(identifier), size_t(regid::kIdentifierSize)));
}

// The UCS-2 form of text (big-endian pairs), cut to at most max_bytes bytes.
// Characters are counted as Joliet counts them, in the set of the text: a
// UTF-8 sequence or a GBK pair is one character, never one per byte.
std::vector<uint8_t> ucs2_of(const char* text, const charset* set, bool gbk, int max_bytes) {
  // The smallest of the name's UCS-2 length, 1024 and max_bytes. For example, 300 bytes against a
  // limit of 508 stays 300.
  int length = std::min({ucs2_length(text, set, gbk), 1024, max_bytes});
  // An even count keeps whole two-byte characters.
  length -= length % 2;
  std::vector<uint8_t> out(size_t(std::max(length, 0)));
  if (length > 0) to_ucs2(out.data(), length, text, set, gbk);
  return out;
}

// The CS0 form of a UCS-2 string; in the 16-bit form at most max_bytes bytes
// of characters.
std::string compress(const std::vector<uint8_t>& ucs2, size_t max_bytes) {
  bool wide = false;
  // In big-endian pairs the even bytes are the high bytes; any nonzero one needs the 16-bit form.
  for (size_t i = 0; i < ucs2.size(); i += 2) wide |= ucs2[i] != 0;
  std::string out;
  if (!wide) {
    out.push_back(char(8));
    // The 8-bit form keeps the low bytes. Its length is bounded by ucs2_of, which was given 2 *
    // max_bytes bytes, that is max_bytes characters.
    for (size_t i = 1; i < ucs2.size(); i += 2) out.push_back(char(ucs2[i]));
    return out;
  }
  out.push_back(char(16));
  // Rounded down to an even count. For example, max_bytes 254 keeps 127 characters, 255 bytes with
  // the form byte.
  size_t bytes = std::min(ucs2.size(), max_bytes & ~size_t(1));
  out.append(reinterpret_cast<const char*>(ucs2.data()), bytes);
  return out;
}

}  // namespace

uint16_t crc16(const uint8_t* data, size_t length) {
  const uint16_t* table = crc_table();
  uint16_t crc = 0;
  // The table-driven form of the bitwise CRC in crc_table, one byte per step.
  for (size_t i = 0; i < length; i++) crc = uint16_t(crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF];
  return crc;
}

void finish_tag(uint8_t* d, uint16_t identifier, uint32_t length, uint32_t location) {
  put16(d + tag::kIdentifier, identifier);
  put16(d + tag::kVersion, kDescriptorVersion);
  d[tag::kChecksum] = 0;
  // The CRC is written before the checksum is summed, since the checksum covers the CRC field in
  // the tag.
  put16(d + tag::kCrc, crc16(d + tag::kSize, length - tag::kSize));
  put16(d + tag::kCrcLength, length - tag::kSize);
  put32(d + tag::kLocation, location);
  uint8_t sum = 0;
  for (int i = 0; i < tag::kSize; i++) sum = uint8_t(sum + (i == tag::kChecksum ? 0 : d[i]));
  d[tag::kChecksum] = sum;
}

void put_timestamp(uint8_t* out, const uint8_t* date7) {
  // Byte 6 is a signed offset in 15-minute units. For example, -4 gives -60 minutes, stored as a
  // 12-bit two's-complement value under the type in the top four bits.
  int minutes = int(int8_t(date7[6])) * 15;
  put16(out + timestamp::kTypeAndZone, 0x1000 | (uint32_t(minutes) & 0x0FFF));
  // The directory-record year counts from 1900.
  put16(out + timestamp::kYear, 1900u + date7[0]);
  out[timestamp::kMonth] = date7[1];
  out[timestamp::kDay] = date7[2];
  out[timestamp::kHour] = date7[3];
  out[timestamp::kMinute] = date7[4];
  out[timestamp::kSecond] = date7[5];
}

void put_charspec(uint8_t* out) {
  out[charspec::kType] = 0;
  // The text is copied without its terminating zero byte.
  std::memcpy(out + charspec::kInfo, charspec::kOstaText, sizeof charspec::kOstaText - 1);
}

void put_implementation_id(uint8_t* out) { put_regid(out, 0, "*quorvel"); }

void put_domain_id(uint8_t* out) {
  put_regid(out, 0, "*OSTA UDF Compliant");
  put16(out + regid::kSuffix, kRevision);
  out[regid::kSuffix + 2] = 3;  // hard and soft write protection
}

void put_lv_info_id(uint8_t* out) {
  put_regid(out, 0, "*UDF LV Info");
  put16(out + regid::kSuffix, kRevision);
}

void put_nsr_id(uint8_t* out) { put_regid(out, 2, "+NSR02"); }

std::string cs0_string(const char* text, const charset* set, bool gbk, int max_bytes) {
  // Allowing 2 * max_bytes bytes of UCS-2 keeps at most max_bytes characters.
  return compress(ucs2_of(text, set, gbk, 2 * max_bytes), size_t(max_bytes));
}

std::string cs0_identifier(const char* text, const charset* set, bool gbk) {
  // One byte of the identifier goes to the form byte.
  return cs0_string(text, set, gbk, kMaxIdentifierBytes - 1);
}

void put_dstring(uint8_t* field, int width, const char* text, const charset* set, bool gbk) {
  // Width minus 2 leaves room for the form byte and the final length byte. For example, width 32
  // allows 30 characters, at most 31 bytes, with the length in byte 31.
  std::string cs0 = cs0_string(text, set, gbk, width - 2);
  std::memcpy(field, cs0.data(), cs0.size());
  field[width - 1] = uint8_t(cs0.size());
}

}  // namespace udf
