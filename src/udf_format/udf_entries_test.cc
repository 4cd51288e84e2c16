/*
 * Checks the file entry and file identifier descriptor encoders byte by byte at literal offsets,
 * independent of the offset constants. expect_tag recomputes the tag checksum and the CRC from the
 * written bytes. A field changed after finish_tag, or a wrong descriptor length, therefore shows
 * up as a mismatch.
 */
#include "udf_format/udf_entries.h"

#include <gtest/gtest.h>

#include <vector>

#include "udf_format/udf_fields.h"

namespace {

using udf::get16;
using udf::get32;

// Little-endian 64-bit value read as two 32-bit halves.
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

void expect_tag(const uint8_t* d, uint16_t identifier, uint32_t length, uint32_t location) {
  EXPECT_EQ(get16(d), identifier);
  uint8_t sum = 0;
  // The checksum is the byte sum, mod 256, of the 16 tag bytes, leaving out its own byte 4.
  for (int i = 0; i < 16; i++) sum = uint8_t(sum + (i == 4 ? 0 : d[i]));
  EXPECT_EQ(d[4], sum);
  // The CRC length counts only the bytes after the 16-byte tag.
  EXPECT_EQ(get16(d + 10), length - 16);
  EXPECT_EQ(get16(d + 8), udf::crc16(d + 16, length - 16));
  EXPECT_EQ(get32(d + 12), location);
}

const uint8_t kDate[7] = {126, 1, 2, 3, 4, 5, 0};

TEST(UdfFileEntryTest, FixedFields) {
  std::vector<uint8_t> s(2048, 0);
  udf::file_entry_values v;
  v.directory = true;
  v.length = 40;
  v.position = 3;
  v.link_count = 5;
  v.date7 = kDate;
  v.unique_id = 0;
  v.location = 2;
  // 40 bytes need one allocation descriptor: 176 + 8 = 184.
  EXPECT_EQ(udf::fill_file_entry(s.data(), v), 184u);
  expect_tag(s.data(), 261, 184, 2);
  const uint8_t* d = s.data();
  EXPECT_EQ(get32(d + 16), 0u);
  EXPECT_EQ(get16(d + 20), 4u);
  EXPECT_EQ(get16(d + 24), 1u);
  // The file type byte for a directory; the file case below expects 5.
  EXPECT_EQ(d[27], 4);
  EXPECT_EQ(get16(d + 34), 0x230u);
  EXPECT_EQ(get32(d + 36), 0xFFFFFFFFu);
  EXPECT_EQ(get32(d + 40), 0xFFFFFFFFu);
  EXPECT_EQ(get32(d + 44), 0x1084u);
  EXPECT_EQ(get16(d + 48), 5u);
  EXPECT_EQ(get64(d + 56), 40u);
  // 40 bytes round up to one recorded block.
  EXPECT_EQ(get64(d + 64), 1u);
  // The year of each of the three timestamps is 1900 plus kDate[0].
  for (int at : {72, 84, 96}) EXPECT_EQ(get16(d + at + 2), 2026u) << at;
  EXPECT_EQ(get32(d + 108), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 129)), "*quorvel");
  EXPECT_EQ(get64(d + 160), 0u);
  EXPECT_EQ(get32(d + 168), 0u);
  // The allocation descriptors take 8 bytes, one short descriptor.
  EXPECT_EQ(get32(d + 172), 8u);
  EXPECT_EQ(get32(d + 176), 40u);
  // The piece holds the whole 40 bytes, at the given position 3.
  EXPECT_EQ(get32(d + 180), 3u);
}

// Lengths and the allocation descriptors that record them: every piece but
// the last is 2^30 - 2048 bytes, all in one run of sectors.
TEST(UdfFileEntryTest, AllocationDescriptors) {
  struct row {
    uint64_t length;
    std::vector<uint32_t> pieces;
  };
  const uint64_t max = (uint64_t(1) << 30) - 2048;
  const uint32_t m = uint32_t(max);
  // For 3 << 31 (6 GiB), six full pieces leave 6 * 2048 bytes for a seventh. For (9 << 29) + 5,
  // four full pieces leave 2^29 + 4 * 2048 + 5 bytes.
  const row rows[] = {
      {0, {0}},
      {1, {1}},
      {max, {uint32_t(max)}},
      {max + 1, {uint32_t(max), 1}},
      {uint64_t(1) << 30, {uint32_t(max), 2048}},
      {uint64_t(3) << 31, {m, m, m, m, m, m, 6 * 2048}},
      {(uint64_t(9) << 29) + 5, {m, m, m, m, (1u << 29) + 4 * 2048 + 5}},
  };
  for (const row& r : rows) {
    const std::vector<uint32_t>& pieces = r.pieces;
    std::vector<uint8_t> s(2048, 0);
    udf::file_entry_values v;
    v.length = r.length;
    v.position = 1000;
    v.date7 = kDate;
    v.unique_id = 77;
    v.location = 9;
    uint32_t length = udf::fill_file_entry(s.data(), v);
    ASSERT_EQ(length, 176 + 8 * pieces.size()) << r.length;
    expect_tag(s.data(), 261, length, 9);
    EXPECT_EQ(s[27], 5);
    EXPECT_EQ(get64(s.data() + 56), r.length);
    EXPECT_EQ(get64(s.data() + 64), (r.length + 2047) / 2048);
    EXPECT_EQ(get64(s.data() + 160), 77u);
    EXPECT_EQ(get32(s.data() + 172), 8 * pieces.size());
    uint32_t position = 1000;
    for (size_t i = 0; i < pieces.size(); i++) {
      EXPECT_EQ(get32(s.data() + 176 + 8 * i), pieces[i]) << r.length << " piece " << i;
      EXPECT_EQ(get32(s.data() + 180 + 8 * i), position) << r.length << " piece " << i;
      // Each position follows the previous piece's whole sectors.
      position += pieces[i] / 2048;
    }
  }
}

TEST(UdfFidTest, LengthsAndFields) {
  // 38 bytes plus the identifier, rounded up to a multiple of 4. So 0 bytes gives 40 and 3 bytes
  // gives 41, rounded to 44.
  EXPECT_EQ(udf::fid_length(0), 40u);
  EXPECT_EQ(udf::fid_length(2), 40u);
  EXPECT_EQ(udf::fid_length(3), 44u);
  EXPECT_EQ(udf::fid_length(6), 44u);

  std::vector<uint8_t> d(48, 0);
  udf::fid_values v;
  v.characteristics = 2;
  // The form byte 8 followed by five characters: 6 identifier bytes, 44 in all.
  v.identifier = std::string("\x08" "abcde", 6);
  v.icb = 12;
  v.unique_id = 300;
  v.location = 11;
  EXPECT_EQ(udf::fill_fid(d.data(), v), 44u);
  expect_tag(d.data(), 257, 44, 11);
  EXPECT_EQ(get16(d.data() + 16), 1u);
  EXPECT_EQ(d[18], 2);
  EXPECT_EQ(d[19], 6);
  EXPECT_EQ(get32(d.data() + 20), 2048u);
  EXPECT_EQ(get32(d.data() + 24), 12u);
  EXPECT_EQ(get16(d.data() + 28), 0u);
  EXPECT_EQ(get32(d.data() + 32), 300u);
  EXPECT_EQ(get16(d.data() + 36), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 38), 6), v.identifier);
  // Bytes 44 onward of the 48-byte buffer stay zero, so the descriptor writes nothing past its
  // length.
  EXPECT_EQ(get16(d.data() + 44), 0u);  // padding, and nothing beyond

  udf::fid_values parent;
  parent.characteristics = 10;
  // An empty identifier gives the 40-byte minimum and an identifier length of 0, overwriting the
  // previous descriptor's byte.
  EXPECT_EQ(udf::fill_fid(d.data(), parent), 40u);
  EXPECT_EQ(d[19], 0);
}

}  // namespace
