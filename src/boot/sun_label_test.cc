/*
 * Checks the Sun label arithmetic and bytes. It covers the partition sizes and cylinders from
 * place_sun_partitions for one image, for "..." copies and for empty names, and the seven-name
 * limit of the split. It also checks the encoded label's fields, the text truncation and the
 * checksum.
 */
#include "boot/sun_label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

TEST(SunLabelTest, OneImageOnAThousandSectorImage) {
  sun_label_plan plan;
  start_sun_label(&plan, {"a.img"}, {sun_blocks_for(100000)});
  // 100000 bytes fit in one 640-block cylinder.
  EXPECT_EQ(plan.partitions[1].blocks, 640u);
  // 120 zero sectors up to the cylinder boundary, then one cylinder of image.
  EXPECT_EQ(place_sun_partitions(&plan, 1000), 280u);
  // 1000 sectors round up to 1120, which is seven 160-sector cylinders, so partition 0 has 4480
  // blocks and partition 1 starts on cylinder 7.
  EXPECT_EQ(plan.partitions[0].blocks, 4480u);
  EXPECT_EQ(plan.partitions[0].start_cylinder, 0u);
  EXPECT_EQ(plan.partitions[1].start_cylinder, 7u);
  EXPECT_EQ(plan.partitions[1].tag, 2);
  EXPECT_EQ(plan.partitions[1].flags, 0x10);
  EXPECT_EQ(plan.partitions[2].blocks, 0u);
}

TEST(SunLabelTest, ListsWithCopiesAndGaps) {
  std::vector<std::string> names;
  ASSERT_TRUE(split_sparc_list("a,...", &names));
  sun_label_plan plan;
  start_sun_label(&plan, names, {640, 0});
  // End sector 160 is one cylinder: partition 0 takes cylinder 0, "a" takes cylinder 1, and
  // partitions 2 to 7 copy "a".
  place_sun_partitions(&plan, 160);
  for (int i = 2; i < 8; i++) {
    EXPECT_EQ(plan.partitions[size_t(i)].start_cylinder, 1u) << i;
    EXPECT_EQ(plan.partitions[size_t(i)].blocks, 640u) << i;
    EXPECT_EQ(plan.partitions[size_t(i)].tag, 2) << i;
  }
  // "..." first: copies of the whole image.
  ASSERT_TRUE(split_sparc_list("...", &names));
  start_sun_label(&plan, names, {0});
  // 320 sectors are already on a cylinder boundary and no image adds sectors, so the copies repeat
  // partition 0's 1280 blocks from cylinder 0.
  EXPECT_EQ(place_sun_partitions(&plan, 320), 0u);
  EXPECT_EQ(plan.partitions[7].blocks, 1280u);
  EXPECT_EQ(plan.partitions[7].start_cylinder, 0u);
  // An empty first name leaves partition 1 unused.
  ASSERT_TRUE(split_sparc_list(",b", &names));
  ASSERT_EQ(names.size(), 2u);
  start_sun_label(&plan, names, {0, 1280});
  // 161 sectors pad to 320 (two cylinders), and "b" adds 1280 blocks, which is 320 sectors;
  // partition 1 is skipped, so "b" lands on cylinder 2.
  EXPECT_EQ(place_sun_partitions(&plan, 161), 159u + 320u);
  EXPECT_EQ(plan.partitions[1].blocks, 0u);
  EXPECT_EQ(plan.partitions[1].tag, 0);
  EXPECT_EQ(plan.partitions[2].start_cylinder, 2u);
  // Eight names exceed the limit of seven.
  EXPECT_FALSE(split_sparc_list("1,2,3,4,5,6,7,8", &names));
  EXPECT_TRUE(split_sparc_list("1,2,3,4,5,6,7", &names));
}

TEST(SunLabelTest, LabelBytesAndChecksum) {
  sun_label_plan plan;
  plan.text = std::string(200, 'x');
  start_sun_label(&plan, {"a"}, {640});
  place_sun_partitions(&plan, 1000);
  uint8_t label[512];
  encode_sun_label(plan, label);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(label), 127), std::string(127, 'x'));
  EXPECT_EQ(label[127], 0);
  // These offsets hold what encode_sun_label wrote: partition 0's tag and flags at 142 and 144,
  // partition 1's tag at 146, and the map entries from 444, at two words per partition.
  EXPECT_EQ(be32(label + 128), 1u);
  EXPECT_EQ(be16(label + 140), 8);
  EXPECT_EQ(be16(label + 142), 4);
  EXPECT_EQ(be16(label + 144), 0x10);
  EXPECT_EQ(be16(label + 146), 2);
  EXPECT_EQ(be32(label + 188), 0x600DDEEEu);
  EXPECT_EQ(be16(label + 420), 350);
  EXPECT_EQ(be16(label + 422), 2048);
  EXPECT_EQ(be16(label + 430), 1);
  EXPECT_EQ(be16(label + 432), 2048);
  EXPECT_EQ(be16(label + 436), 1);
  EXPECT_EQ(be16(label + 438), 640);
  EXPECT_EQ(be32(label + 444), 0u);
  EXPECT_EQ(be32(label + 448), 4480u);
  EXPECT_EQ(be32(label + 452), 7u);
  EXPECT_EQ(be32(label + 456), 640u);
  EXPECT_EQ(be16(label + 508), 0xDABE);
  // The loop includes the checksum word, so a correct checksum cancels every other word.
  uint16_t all = 0;
  for (int i = 0; i < 512; i += 2) all ^= be16(label + i);
  EXPECT_EQ(all, 0);

  plan.text.clear();
  encode_sun_label(plan, label);
  EXPECT_STREQ(reinterpret_cast<char*>(label), "CD-ROM Disc with Sun sparc boot created by quorvel");
}

}  // namespace
