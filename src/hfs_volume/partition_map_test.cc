/*
 * Reads back the blocks that put_partition_map writes and checks each big-endian field at its byte
 * offset. It also checks that bytes 446-511 of block 0 are left for a PC-style table, that nothing
 * past block 2 is touched, and that a long partition name is cut so that a zero still ends it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hfs_volume/hfs_format.h"
#include "hfs_volume/hfs_volume.h"

namespace {

// Big-endian readers, the counterparts of put_be16 and put_be32.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

TEST(PartitionMap, DescriptorAndTwoEntriesLeaveTheMbrTableFree) {
  std::vector<uint8_t> blocks(16 * 512, 0xEE);
  // The volume starts at block 16, so the map's own entry covers blocks 1 through 15 and its count
  // is 16 - 1 = 15.
  hfs_volume::put_partition_map(blocks.data(), 1234, 16, 5000, "My Volume");
  const uint8_t* b = blocks.data();
  EXPECT_EQ(be16(b + 0), 0x4552u);  // "ER"
  EXPECT_EQ(be16(b + 2), 512u);
  EXPECT_EQ(be32(b + 4), 1234u);
  EXPECT_EQ(be16(b + 16), 0u);  // no drivers
  // The descriptor is cleared up to byte 446, so the driver count at byte 16 and everything after
  // it read zero.
  for (int i = 18; i < 446; i++) ASSERT_EQ(b[i], 0) << i;
  for (int i = 446; i < 512; i++) ASSERT_EQ(b[i], 0xEE) << i;  // an MBR's partition table and signature

  struct {
    int block;
    uint32_t start, count;
    const char* name;
    const char* type;
    uint32_t status;
  } entries[] = {{1, 1, 15, "Apple", "Apple_partition_map", 0x13},
                 {2, 16, 5000, "My Volume", "Apple_HFS", 0x37}};
  for (const auto& e : entries) {
    const uint8_t* p = b + 512 * e.block;
    EXPECT_EQ(be16(p + 0), 0x504Du) << e.block;  // "PM"
    EXPECT_EQ(be16(p + 2), 0u);
    EXPECT_EQ(be32(p + 4), 2u);  // entries in the map
    EXPECT_EQ(be32(p + 8), e.start);
    EXPECT_EQ(be32(p + 12), e.count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16)), e.name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 48)), e.type);
    EXPECT_EQ(be32(p + 80), 0u);
    EXPECT_EQ(be32(p + 84), e.count);
    EXPECT_EQ(be32(p + 88), e.status);
    // Each entry block is zeroed before it is filled, so every byte after the status field stays
    // zero.
    for (int i = 92; i < 512; i++) ASSERT_EQ(p[i], 0) << e.block << ":" << i;
  }
  // Only blocks 0 to 2 are written; block 3 keeps its 0xEE filler.
  EXPECT_EQ(b[3 * 512], 0xEE);  // nothing after the map
}

TEST(PartitionMap, LongNamesAreCutWithTheirTerminator) {
  std::vector<uint8_t> blocks(3 * 512);
  hfs_volume::put_partition_map(blocks.data(), 1, 16, 100, std::string(40, 'n'));
  // Forty bytes are cut to 31, one short of the field, so the zero that the block was cleared with
  // ends the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&blocks[512 * 2 + 16])), std::string(31, 'n'));
}

}  // namespace
