/*
 * Exercises make_names_distinct on names that collide by case, by sort weight and by the 31-byte
 * cut, mac_date at both ends of its 32-bit range, and the PC-style boot entries that
 * put_prep_partitions and put_boot_partitions write, byte by byte, including calls they refuse
 * without writing anything.
 */
#include "hfs_volume/names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "hfs_volume/prep_boot.h"

namespace {

using namespace hfs_volume;

// Builds a bare entry with only its name, parent and folder flag set; parent is the index in
// in.entries of the enclosing folder entry.
entry named(const std::string& name, uint32_t parent, bool folder = false) {
  entry e;
  e.name = name;
  e.parent = parent;
  e.folder = folder;
  return e;
}

TEST(HfsNames, CollidingNamesGetANumberWithinThirtyOneBytes) {
  volume_input in;
  in.entries = {named("", 0, true), named("dir", 0, true), named("Read Me", 0), named("read me", 0),
                named("READ ME", 0), named("read me", 1), named(std::string(31, 'x'), 1),
                named(std::string(31, 'X'), 1), named("Read Me#1", 0), named("caf\x8E", 0), named("CAF\x83", 0)};
  // Entry 0 is never examined. In folder 0 the renames are "read me#1", then "READ ME#2" because
  // "READ ME#1" folds like "read me#1", then "Read Me#1#1" because its own name is now taken, then
  // the second caf name, whose bytes the order table weighs alike. Folder 1 renames only the
  // second 31-byte name, making five in all.
  EXPECT_EQ(make_names_distinct(in), 5u);
  std::vector<std::string> names;
  for (const entry& e : in.entries) names.push_back(e.name);
  // Folder 1's "read me" keeps its name because the taken set is cleared between folders. The 31
  // X's are cut to 29 bytes so that with "#1" the name is still 31 bytes long.
  EXPECT_EQ(names, (std::vector<std::string>{"", "dir", "Read Me", "read me#1", "READ ME#2", "read me",
                                              std::string(31, 'x'), std::string(29, 'X') + "#1", "Read Me#1#1",
                                              "caf\x8E", "CAF\x83#1"}));
  // Now the volume lays out.
  allocation a;
  EXPECT_TRUE(lay_out_volume(in, a, 16));
}

// The 0 and 0xFFFFFFFF results are reached exactly: -2082844800 + 2082844800 = 0, and 2212122495 +
// 2082844800 = 4294967295. Any value one step further in either direction clamps. The 3600 offset
// is simply added to the result.
TEST(HfsNames, MacintoshDates) {
  struct {
    int64_t unix_seconds;
    int32_t offset;
    uint32_t mac;
  } cases[] = {{0, 0, 2082844800u},
               {1700000000, 0, 3782844800u},
               {1700000000, 3600, 3782848400u},
               {-2082844800, 0, 0},
               {-3000000000, 0, 0},
               {2212122495, 0, 0xFFFFFFFFu},
               {5000000000, 0, 0xFFFFFFFFu}};
  for (auto c : cases) EXPECT_EQ(mac_date(c.unix_seconds, c.offset), c.mac) << c.unix_seconds;
}

TEST(PrepBoot, PartitionEntriesOverTheBootImages) {
  std::vector<uint8_t> block(512, 0xEE);
  // Sector 100 is 512-byte block 400, which is 0x190 little-endian in bytes 8-11, and 5000 bytes
  // round up to (5000+511)/512 = 10 blocks. Sector 0x3FFFFFFF is block 0xFFFFFFFC with one block,
  // so it ends just inside the 32-bit limit.
  ASSERT_TRUE(put_prep_partitions(block.data(), {{100, 5000}, {0x3FFFFFFF, 512}}));
  for (int i = 0; i < 446; i++) ASSERT_EQ(block[i], 0xEE) << i;  // the driver descriptor's bytes stay
  const uint8_t first[16] = {0x80, 0xFE, 0xFF, 0xFF, 0x41, 0xFE, 0xFF, 0xFF, 0x90, 0x01, 0, 0, 10, 0, 0, 0};
  const uint8_t second[16] = {0, 0xFE, 0xFF, 0xFF, 0x41, 0xFE, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 446, block.begin() + 462), std::vector<uint8_t>(first, first + 16));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 462, block.begin() + 478), std::vector<uint8_t>(second, second + 16));
  // The third and fourth entries are zeroed even though the block started out as 0xEE.
  for (int i = 478; i < 510; i++) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[510], 0x55);
  EXPECT_EQ(block[511], 0xAA);
  std::vector<uint8_t> untouched(512, 0xEE);
  // Five images exceed the four entries, and 2048 bytes at sector 0x3FFFFFFF would end at
  // 0x100000000. Both calls are refused before anything is written.
  EXPECT_FALSE(put_prep_partitions(untouched.data(), {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_FALSE(put_prep_partitions(untouched.data(), {{0x3FFFFFFF, 2048}}));
  EXPECT_EQ(untouched, std::vector<uint8_t>(512, 0xEE));
}

TEST(ChrpBoot, OnePartitionOverTheImageBeforeThePrepEntries) {
  struct chrp_case {
    uint64_t image_blocks;
    std::vector<fork_extent> prep;
    std::vector<uint8_t> entries;  // bytes 446-509
  };
  std::vector<uint8_t> chrp_only(64, 0), with_prep(64, 0), cut(64, 0);
  // The CHRP entry starts at block 0, is not marked active, and has count 8000 = 0x1F40. The PReP
  // entry after it is still active because it is the first image.
  const uint8_t chrp[16] = {0, 0xFE, 0xFF, 0xFF, 0x96, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0x40, 0x1F, 0, 0};
  const uint8_t prep[16] = {0x80, 0xFE, 0xFF, 0xFF, 0x41, 0xFE, 0xFF, 0xFF, 0x90, 0x01, 0, 0, 10, 0, 0, 0};
  const uint8_t huge[16] = {0, 0xFE, 0xFF, 0xFF, 0x96, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(chrp, chrp + 16, chrp_only.begin());
  std::copy(chrp, chrp + 16, with_prep.begin());
  std::copy(prep, prep + 16, with_prep.begin() + 16);
  std::copy(huge, huge + 16, cut.begin());
  const chrp_case cases[] = {
      {8000, {}, chrp_only},
      {8000, {{100, 5000}}, with_prep},
      {uint64_t(1) << 33, {}, cut},  // the count stops at the table's limit
  };
  for (const chrp_case& c : cases) {
    std::vector<uint8_t> block(512, 0xEE);
    ASSERT_TRUE(put_boot_partitions(block.data(), c.image_blocks, c.prep));
    for (int i = 0; i < 446; i++) ASSERT_EQ(block[i], 0xEE) << i;  // the driver descriptor's bytes stay
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 446, block.begin() + 510), c.entries) << c.image_blocks;
    EXPECT_EQ(block[510], 0x55);
    EXPECT_EQ(block[511], 0xAA);
  }
  // Beside the CHRP partition only three PReP entries fit.
  std::vector<uint8_t> untouched(512, 0xEE);
  // The CHRP entry takes the first slot, so four PReP images would need five entries and are
  // refused. Three fill the table exactly.
  EXPECT_FALSE(put_boot_partitions(untouched.data(), 8000, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(untouched, std::vector<uint8_t>(512, 0xEE));
  EXPECT_TRUE(put_boot_partitions(untouched.data(), 8000, {{1, 1}, {2, 1}, {3, 1}}));
}

}  // namespace
