/*
 * Checks the hybrid MBR helpers byte by byte: encode_chs against worked geometry cases, then
 * build_hybrid_mbr for an image without and with an EFI partition.
 */
#include "boot/hybrid_mbr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(HybridMbrTest, CylinderHeadSector) {
  struct {
    uint64_t block;
    std::vector<uint8_t> chs;
  } cases[] = {
      {0, {0, 1, 0}},
      {31, {0, 32, 0}},
      {32, {1, 1, 0}},
      {2048, {0, 1, 1}},
      {4607, {15, 32, 2}},
      {2048ull * 300, {0, 1 | 0x40, 300 & 0xFF}},  // cylinder bits 8-9 in the sector byte
      {2048ull * 5000, {63, 32 | 0xC0, 0xFF}},     // past cylinder 1023
  };
  // Each case's block is streamed on failure, so a mismatch names the case that broke.
  for (const auto& c : cases) {
    uint8_t out[3];
    encode_chs(out, c.block);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), c.chs) << c.block;
  }
}

TEST(HybridMbrTest, TemplateBootBlockAndPartitions) {
  std::vector<uint8_t> code(432);
  for (size_t i = 0; i < code.size(); i++) code[i] = uint8_t(i * 7 + 1);
  hybrid_mbr_plan plan;
  plan.loader_block = 4 * 35;
  // 4608 blocks is 0x1200, so the sector count reads 0x00, 0x12; the last block 4607 gives
  // cylinder 4607 / 2048 = 2, head 4607 / 32 % 64 = 15 and sector 31 + 1 = 32.
  plan.image_blocks = 4608;
  plan.disk_signature = 0xA1B2C3D4;
  uint8_t mbr[512];
  build_hybrid_mbr(code.data(), plan, mbr);
  EXPECT_EQ(std::vector<uint8_t>(mbr, mbr + 432), code);
  EXPECT_EQ(le32(mbr + 432), 140u);
  // The second word holds the loader block's high 32 bits, zero here.
  EXPECT_EQ(le32(mbr + 436), 0u);
  EXPECT_EQ(le32(mbr + 440), 0xA1B2C3D4u);
  // One active partition over the whole image; the others empty.
  EXPECT_EQ(std::vector<uint8_t>(mbr + 446, mbr + 462),
            (std::vector<uint8_t>{0x80, 0, 1, 0, 0x17, 15, 32, 2, 0, 0, 0, 0, 0x00, 0x12, 0, 0}));
  // Entries 2 to 4 stay all zero.
  for (int i = 462; i < 510; i++) EXPECT_EQ(mbr[i], 0) << i;
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);

  plan.has_efi = true;
  plan.efi_start_block = 200;
  plan.efi_blocks = 4096;
  build_hybrid_mbr(code.data(), plan, mbr);
  EXPECT_EQ(mbr[446], 0x80);
  EXPECT_EQ(mbr[446 + 4], 0x00);  // firmware skips it instead of seeing an overlap
  const uint8_t* efi = mbr + 462;
  EXPECT_EQ(efi[0], 0);
  EXPECT_EQ(efi[4], 0xEF);
  EXPECT_EQ(le32(efi + 8), 200u);
  EXPECT_EQ(le32(efi + 12), 4096u);
  // 478 is the third entry (446 + 2 * 16), still unused with one EFI partition.
  EXPECT_EQ(mbr[478 + 4], 0);
}

}  // namespace
