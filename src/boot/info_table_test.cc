/*
 * Tests that the checksum skips the first 64 bytes and pads a short last word, and that
 * put_info_table writes exactly bytes 8 to 63.
 */
#include "boot/info_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(InfoTableTest, ChecksumStartsAtByte64AndPadsTheLastWord) {
  std::vector<uint8_t> data(70, 0xFF);  // bytes 0-63 never count
  data[64] = 1;
  data[65] = 0;
  data[66] = 0;
  data[67] = 0;
  data[68] = 2;
  data[69] = 3;  // last word 0x00000302
  EXPECT_EQ(info_table_checksum(data.data(), data.size()), 1u + 0x302u);
  EXPECT_EQ(info_table_checksum(data.data(), 64), 0u);
  // Wrapping 32-bit sum.
  std::vector<uint8_t> big(64 + 8, 0xFF);
  // Two 0xFFFFFFFF words sum to 0x1FFFFFFFE, which wraps to 0xFFFFFFFE.
  EXPECT_EQ(info_table_checksum(big.data(), big.size()), 0xFFFFFFFEu);
}

TEST(InfoTableTest, TableIgnoresWhatTheBytesHeldBefore) {
  std::vector<uint8_t> data(2048, 0xAB);
  uint32_t before = info_table_checksum(data.data(), data.size());
  put_info_table(data.data(), 16, 0x1234, 38912, before);
  // The table lies wholly before byte 64, so writing it leaves the checksum unchanged.
  EXPECT_EQ(info_table_checksum(data.data(), data.size()), before);
  std::vector<uint8_t> want(56, 0);
  // 38912 is 0x9800, hence bytes 0x00, 0x98 for the image length.
  uint8_t head[] = {16, 0, 0, 0, 0x34, 0x12, 0, 0, 0x00, 0x98, 0, 0};
  std::copy(head, head + 12, want.begin());
  for (int i = 0; i < 4; i++) want[12 + size_t(i)] = uint8_t(before >> (8 * i));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.begin() + 64), want);
  // The bytes right before and after the table keep their 0xAB fill.
  EXPECT_EQ(data[7], 0xAB);
  EXPECT_EQ(data[64], 0xAB);
}

}  // namespace
