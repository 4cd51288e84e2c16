/*
 * Checks the volume-level fillers byte by byte against the ECMA-167 offsets, using one fixture
 * whose values make derived fields easy to predict. Buffers start filled with 0xEE, so any byte a
 * filler neither writes nor zeroes shows up in all_zero. expect_tag re-derives each tag's checksum
 * and CRC on its own, and expect_fields compares lists of little-endian fields fetched through
 * read.
 */
#include "udf_format/udf_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "names/charset.h"
#include "udf_format/udf_fields.h"
#include "udf_format/udf_layout.h"

namespace {

using udf::get16;
using udf::get32;

// A field of a descriptor: offset, width (1, 2 or 4 bytes) and value.
struct field {
  int offset;
  int width;
  uint32_t value;
};

// Width 1 reads a byte, 2 reads a 16-bit value, and any other width reads 32 bits.
uint32_t read(const uint8_t* d, int offset, int width) {
  return width == 1 ? d[offset] : width == 2 ? get16(d + offset) : get32(d + offset);
}

// Each failure prints its offset, so a mismatch inside a long list can be found.
void expect_fields(const uint8_t* d, std::initializer_list<field> fields, const char* what) {
  for (const field& f : fields) EXPECT_EQ(read(d, f.offset, f.width), f.value) << what << " at " << f.offset;
}

// The tag as a reader checks it: identifier, version, checksum, CRC and
// location.
void expect_tag(const uint8_t* d, uint16_t identifier, uint32_t length, uint32_t location) {
  EXPECT_EQ(get16(d), identifier);
  EXPECT_EQ(get16(d + 2), 2u);
  // The checksum is the byte sum of bytes 0 to 15 with byte 4 itself taken as zero, wrapping at
  // 256. The CRC length is the descriptor length less the 16 tag bytes, e.g. 446 gives 430.
  uint8_t sum = 0;
  for (int i = 0; i < 16; i++) sum = uint8_t(sum + (i == 4 ? 0 : d[i]));
  EXPECT_EQ(d[4], sum) << "checksum of tag " << identifier;
  EXPECT_EQ(get16(d + 10), length - 16) << "CRC length of tag " << identifier;
  EXPECT_EQ(get16(d + 8), udf::crc16(d + 16, length - 16)) << "CRC of tag " << identifier;
  EXPECT_EQ(get32(d + 12), location) << "location of tag " << identifier;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != 0) return false;
  }
  return true;
}

class UdfVolumeTest : public testing::Test {
 protected:
  // Partition 257 to 400 makes lengths of 143, last_entry_sector 300 makes the next unique id 301,
  // and date byte 126 becomes year 2026 in the timestamps.
  void SetUp() override {
    register_builtin_charsets();
    v_.set = find_charset("iso8859-1");
    const uint8_t now[7] = {126, 12, 13, 12, 0, 0, 0};
    std::memcpy(v_.now, now, 7);
    v_.volset_time = 0x12AB34CD;
    v_.volset_clock = 0x0000BEEF;
    v_.main_seq_start = 32;
    v_.reserve_seq_start = 48;
    v_.integrity_seq_start = 64;
    v_.partition_start = 257;
    v_.partition_end = 400;
    v_.last_entry_sector = 300;
    v_.file_count = 7;
    v_.dir_count = 3;
    v_.root_icb = 2;
  }
  udf::volume_values v_;
};

TEST_F(UdfVolumeTest, RecognitionSequence) {
  const char* ids[] = {"BEA01", "NSR02", "TEA01"};
  for (int i = 0; i < 3; i++) {
    // 0xEE rather than 0 shows that the filler clears the whole sector itself.
    std::vector<uint8_t> s(2048, 0xEE);
    udf::fill_recognition_sector(s.data(), i);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data() + 1), 5), ids[i]);
    EXPECT_EQ(s[6], 1);
    EXPECT_TRUE(all_zero(s.data() + 7, 2048 - 7));
  }
}

TEST_F(UdfVolumeTest, VolumeDescriptorSequence) {
  std::vector<uint8_t> s(16 * 2048, 0xEE);
  udf::fill_volume_sequence(s.data(), v_, 32);
  const uint8_t* primary = s.data();
  expect_tag(primary, 1, 512, 32);
  // Offset 376 holds the timestamp's type and zone, 0x1000 for zone 0, followed by year 2026 and
  // month 12.
  expect_fields(primary, {{16, 4, 0}, {20, 4, 0}, {56, 2, 1}, {58, 2, 1}, {60, 2, 2}, {62, 2, 2}, {64, 4, 1},
                          {68, 4, 1}, {376, 2, 0x1000}, {378, 2, 2026}, {380, 1, 12}},
                "primary");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(primary + 25), 5), "CDROM");
  // The last byte of a d-string is its used length: compression byte 8 plus five characters gives
  // 6.
  EXPECT_EQ(primary[24 + 31], 6);
  EXPECT_EQ(primary[72], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(primary + 73), 16), "12AB34CD0000BEEF");
  // Sixteen hex digits plus the compression byte give 17.
  EXPECT_EQ(primary[72 + 127], 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(primary + 201)), "OSTA Compressed Unicode");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(primary + 265)), "OSTA Compressed Unicode");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(primary + 389)), "*quorvel");
  // Nothing follows the implementation identifier, which ends at 420.
  EXPECT_TRUE(all_zero(primary + 420, 2048 - 420));

  const uint8_t* impl_use = s.data() + 2048;
  expect_tag(impl_use, 4, 512, 33);
  // Offset 44 is the revision suffix of the *UDF LV Info identifier at 20.
  expect_fields(impl_use, {{16, 4, 1}, {24 + 20, 2, 0x0102}, {116, 1, 8}, {116 + 127, 1, 6}}, "implementation use");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(impl_use + 21)), "*UDF LV Info");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(impl_use + 353)), "*quorvel");

  const uint8_t* partition = s.data() + 2 * 2048;
  expect_tag(partition, 5, 512, 34);
  // Byte 24 is the first byte of the +NSR02 identifier, and 143 is 400 minus 257.
  expect_fields(partition, {{16, 4, 2}, {20, 2, 1}, {22, 2, 0}, {24, 1, 2}, {184, 4, 1}, {188, 4, 257}, {192, 4, 143}},
                "partition");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(partition + 25)), "+NSR02");

  const uint8_t* logical = s.data() + 3 * 2048;
  expect_tag(logical, 6, 446, 35);
  EXPECT_EQ(get16(logical + 10), 430u);
  // Offsets 248 to 256 are the file set long_ad: 4096 bytes, block 0, partition 0. Offsets 432 and
  // 436 give the two-sector integrity extent at sector 64.
  expect_fields(logical, {{16, 4, 3}, {84, 1, 8}, {84 + 127, 1, 6}, {212, 4, 2048}, {248, 4, 4096}, {252, 4, 0},
                          {256, 2, 0}, {264, 4, 6}, {268, 4, 1}, {432, 4, 4096}, {436, 4, 64}, {440, 1, 1},
                          {441, 1, 6}, {442, 2, 1}, {444, 2, 0}},
                "logical volume");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(logical + 217)), "*OSTA UDF Compliant");
  EXPECT_TRUE(all_zero(logical + 446, 2048 - 446));

  const uint8_t* unallocated = s.data() + 4 * 2048;
  expect_tag(unallocated, 7, 24, 36);
  expect_fields(unallocated, {{16, 4, 4}, {20, 4, 0}}, "unallocated space");
  expect_tag(s.data() + 5 * 2048, 8, 512, 37);
  EXPECT_TRUE(all_zero(s.data() + 5 * 2048 + 16, 2048 - 16));
  // Only six of the sixteen sectors hold descriptors.
  EXPECT_TRUE(all_zero(s.data() + 6 * 2048, 10 * 2048));
}

TEST_F(UdfVolumeTest, IntegritySequence) {
  std::vector<uint8_t> s(2 * 2048, 0xEE);
  udf::fill_integrity_sequence(s.data(), v_, 64);
  expect_tag(s.data(), 9, 134, 64);
  // Offset 40 holds the low half of the 64-bit next unique id, 301, and offset 44 holds its high
  // half.
  expect_fields(s.data(), {{18, 2, 2026}, {28, 4, 1}, {32, 4, 0}, {36, 4, 0}, {40, 4, 301}, {44, 4, 0},
                           {72, 4, 1}, {76, 4, 46}, {80, 4, 0}, {84, 4, 143}, {120, 4, 7}, {124, 4, 3},
                           {128, 2, 0x0102}, {130, 2, 0x0102}, {132, 2, 0x0102}},
                "integrity");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 89)), "*quorvel");
  expect_tag(s.data() + 2048, 8, 512, 65);
}

TEST_F(UdfVolumeTest, AnchorAndFileSet) {
  std::vector<uint8_t> anchor(2048, 0xEE);
  udf::fill_anchor(anchor.data(), v_, 256);
  expect_tag(anchor.data(), 2, 512, 256);
  // 32768 is the 16 sectors of each sequence.
  expect_fields(anchor.data(), {{16, 4, 32768}, {20, 4, 32}, {24, 4, 32768}, {28, 4, 48}}, "anchor");
  EXPECT_TRUE(all_zero(anchor.data() + 32, 2048 - 32));

  std::vector<uint8_t> s(2 * 2048, 0xEE);
  udf::fill_file_set(s.data(), v_);
  expect_tag(s.data(), 256, 512, 0);
  // Offsets 400 to 408 are the root ICB long_ad: one sector at partition block 2, with partition
  // reference 0.
  expect_fields(s.data(), {{18, 2, 2026}, {28, 2, 3}, {30, 2, 3}, {32, 4, 1}, {36, 4, 1}, {40, 4, 0}, {44, 4, 0},
                           {112, 1, 8}, {112 + 127, 1, 6}, {304, 1, 8}, {304 + 31, 1, 6}, {400, 4, 2048},
                           {404, 4, 2}, {408, 4, 0}},
                "file set");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 417)), "*OSTA UDF Compliant");
  expect_tag(s.data() + 2048, 8, 512, 1);
}

TEST_F(UdfVolumeTest, WideVolumeIdentifier) {
  v_.set = find_charset("iso8859-5");
  v_.volid = "\xB1";
  std::vector<uint8_t> s(16 * 2048, 0);
  udf::fill_volume_sequence(s.data(), v_, 32);
  const uint8_t* id = s.data() + 24;
  // Cyrillic BE in iso8859-5 becomes U+0411, which forces the 16-bit form, so the used length is
  // 3.
  EXPECT_EQ((std::vector<int>(id, id + 3)), (std::vector<int>{16, 0x04, 0x11}));
  EXPECT_EQ(id[31], 3);
}

}  // namespace
