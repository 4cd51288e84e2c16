/*
 * Checks command blocks byte for byte against expected arrays. A table of addresses and counts
 * pins where read_block switches from READ(6) to READ(10), and how the lun, address and count are
 * packed. A second test pins the three commands of the opening sequence.
 */
#include "scsi/command_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Trims the block to its length, so the unused tail of the 12-byte array never takes part in a
// comparison.
std::vector<uint8_t> bytes_of(const command_block& block) {
  return std::vector<uint8_t>(block.bytes.begin(), block.bytes.begin() + block.length);
}

// READ(6) while the address fits 21 bits and the count one byte below 256;
// READ(10) beyond either limit, or whenever the drive takes 10-byte commands.
TEST(CommandBlocks, ReadSixOrTen) {
  struct row {
    int lun;
    uint32_t address, count;
    bool use_10;
    std::vector<uint8_t> expected;
  };
  // In the second row, lun 1 becomes 0x20 in byte 1, and address bits 16-20 (0x1F) are ORed in to
  // give 0x3F. In the third row, 0x200000 needs a 22nd bit, so READ(10) is used. In the fifth, lun
  // 2 becomes 0x40 and 400 becomes 0x00 0x00 0x01 0x90.
  const row rows[] = {
      {0, 100, 31, false, {0x08, 0x00, 0x00, 0x64, 31, 0}},
      {1, 0x1FFFFF, 255, false, {0x08, 0x3F, 0xFF, 0xFF, 255, 0}},
      {0, 0x200000, 1, false, {0x28, 0, 0x00, 0x20, 0x00, 0x00, 0, 0x00, 0x01, 0}},
      {0, 0x1FFFFF, 256, false, {0x28, 0, 0x00, 0x1F, 0xFF, 0xFF, 0, 0x01, 0x00, 0}},
      {2, 400, 4, true, {0x28, 0x40, 0x00, 0x00, 0x01, 0x90, 0, 0x00, 0x04, 0}},
      {0, 0xFFFFFFFF, 0xFFFF, false, {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(bytes_of(read_block(r.lun, r.address, r.count, r.use_10)), r.expected)
        << r.address << " " << r.count;
  }
}

TEST(CommandBlocks, OpeningCommands) {
  // Lun 1 shows as 0x20 in byte 1. MODE SENSE asks for all pages (0x3F), and its allocation of 8
  // lands in byte 8, the low byte of the big-endian field at 7.
  EXPECT_EQ(bytes_of(test_unit_ready_block(1)), (std::vector<uint8_t>{0x00, 0x20, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(mode_sense10_block(0, 8)), (std::vector<uint8_t>{0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0}));
  EXPECT_EQ(bytes_of(read_capacity_block(0)), (std::vector<uint8_t>{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
