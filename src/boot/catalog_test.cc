/*
 * Checks the catalog encoders byte by byte. It covers the validation checksum and ID truncation,
 * boot entry field placement, back-to-back versus sectioned layouts, the 63-slot limit with
 * headers counted, and the boot record descriptor.
 */
#include "boot/catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Recomputes the validation checksum independently: the 16 little-endian words reduced to their
// low 16 bits, which must be zero for a valid entry.
uint32_t word_sum(const uint8_t* entry) {
  uint32_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum += uint32_t(entry[i] | entry[i + 1] << 8);
  return sum & 0xFFFF;
}

// Builds an expected 32-byte entry whose leading bytes come from head and whose remaining bytes
// are zero.
std::vector<uint8_t> entry_bytes(std::initializer_list<int> head) {
  std::vector<uint8_t> bytes(32, 0);
  size_t i = 0;
  for (int b : head) bytes[i++] = uint8_t(b);
  return bytes;
}

TEST(CatalogTest, ValidationEntryWithoutPublisherHasTheKnownChecksum) {
  uint8_t entry[32];
  encode_validation_entry(entry, 0, "");
  // The words add up to 0xAA56 before the checksum: it is 0x55AA.
  std::vector<uint8_t> want = entry_bytes({1, 0, 0, 0});
  want[28] = 0xAA;
  want[29] = 0x55;
  want[30] = 0x55;
  want[31] = 0xAA;
  EXPECT_EQ(std::vector<uint8_t>(entry, entry + 32), want);
}

TEST(CatalogTest, ValidationEntryKeepsTwentyThreeIdBytesAndSumsToZero) {
  struct {
    const char* id;
    uint8_t platform;
    size_t kept;
  } cases[] = {{"Q", 0, 1}, {"ABCDEFGHIJKLMNOPQRSTUVW", 0, 23}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0xEF, 23}};
  for (const auto& c : cases) {
    uint8_t entry[32];
    encode_validation_entry(entry, c.platform, c.id);
    EXPECT_EQ(entry[1], c.platform);
    EXPECT_EQ(std::memcmp(entry + 4, c.id, c.kept), 0);
    for (size_t i = 4 + c.kept; i < 28; i++) EXPECT_EQ(entry[i], 0) << c.id << " byte " << i;
    EXPECT_EQ(word_sum(entry), 0u) << c.id;
  }
}

TEST(CatalogTest, BootEntryFields) {
  catalog_entry_fields fields;
  fields.bootable = false;
  fields.media = 4;
  fields.load_segment = 0x7c0;
  fields.system_type = 0x06;
  fields.sector_count = 0x1234;
  fields.start_sector = 0x01020304;
  uint8_t entry[32];
  encode_boot_entry(entry, fields);
  // Expected bytes: indicator 0 for not bootable, media 4, segment 0x07C0 little-endian, system
  // type 6, a zero byte, count 0x1234 little-endian, then start sector 0x01020304 little-endian.
  std::vector<uint8_t> want = entry_bytes({0x00, 4, 0xc0, 0x07, 0x06, 0, 0x34, 0x12, 4, 3, 2, 1});
  EXPECT_EQ(std::vector<uint8_t>(entry, entry + 32), want);
  fields.bootable = true;
  encode_boot_entry(entry, fields);
  EXPECT_EQ(entry[0], 0x88);
}

// Gives each entry its platform and a consecutive start sector from 100, so an entry's position
// can be identified by the low byte of its load address.
std::vector<catalog_entry_fields> entries_of(std::initializer_list<int> platforms) {
  std::vector<catalog_entry_fields> entries;
  uint32_t sector = 100;
  for (int p : platforms) {
    catalog_entry_fields f;
    f.platform = uint8_t(p);
    f.start_sector = sector++;
    entries.push_back(f);
  }
  return entries;
}

TEST(CatalogTest, OnePlatformKeepsEntriesBackToBack) {
  uint8_t sector[2048];
  ASSERT_TRUE(build_catalog(sector, "", entries_of({0, 0, 0})));
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(sector[32 * i], 0x88);
    // Entry i sits at offset 32*i, just after the validation entry. Byte 8 holds the low byte of
    // its start sector, so entry 1 reads 100.
    EXPECT_EQ(sector[32 * i + 8], 100 + i - 1) << "entry " << i;
  }
  for (int i = 32 * 4; i < 2048; i++) ASSERT_EQ(sector[i], 0) << i;
  // A catalog of UEFI entries alone has no sections either; its validation
  // entry names the platform.
  ASSERT_TRUE(build_catalog(sector, "", entries_of({0xEF})));
  EXPECT_EQ(sector[1], 0xEF);
  // With a single entry, the slot at offset 64 stays empty.
  EXPECT_EQ(sector[64], 0);
}

TEST(CatalogTest, SeveralPlatformsGetSectionHeaders) {
  uint8_t sector[2048];
  ASSERT_TRUE(build_catalog(sector, "", entries_of({0, 0, 0xEF, 0xEF})));
  EXPECT_EQ(sector[1], 0);   // the default entry's platform
  EXPECT_EQ(sector[32 + 8], 100);  // default entry
  // Section of one x86 entry, then the last section: two UEFI entries.
  EXPECT_EQ(std::vector<uint8_t>(sector + 64, sector + 68), (std::vector<uint8_t>{0x90, 0, 1, 0}));
  EXPECT_EQ(sector[96 + 8], 101);
  EXPECT_EQ(std::vector<uint8_t>(sector + 128, sector + 132), (std::vector<uint8_t>{0x91, 0xEF, 2, 0}));
  EXPECT_EQ(sector[160 + 8], 102);
  EXPECT_EQ(sector[192 + 8], 103);
  EXPECT_EQ(sector[224], 0);
  // Four entries plus two section headers give six slots.
  EXPECT_EQ(catalog_slots(entries_of({0, 0, 0xEF, 0xEF})), 6);
}

TEST(CatalogTest, SixtyThreeSlotsFitSixtyFourDoNot) {
  uint8_t sector[2048];
  // These 63 default entries all have platform 0 and take one slot each. The last one lands at
  // 63*32 = 2016, which is the sector's final slot.
  std::vector<catalog_entry_fields> entries(63);
  EXPECT_TRUE(build_catalog(sector, "", entries));
  EXPECT_EQ(sector[63 * 32], 0x88);
  entries.emplace_back();
  EXPECT_FALSE(build_catalog(sector, "", entries));
  // With sections the headers count: 61 entries and 2 headers fill it.
  std::vector<catalog_entry_fields> mixed(61);
  mixed[1].platform = 0xEF;
  EXPECT_EQ(catalog_slots(mixed), 63);
  EXPECT_TRUE(build_catalog(sector, "", mixed));
  mixed.emplace_back();
  EXPECT_FALSE(build_catalog(sector, "", mixed));
}

TEST(CatalogTest, BootRecordDescriptor) {
  uint8_t sector[2048];
  // The sector is filled with 0xFF first, so the test proves that every byte the builder does not
  // set ends up zeroed.
  std::memset(sector, 0xFF, sizeof sector);
  build_boot_record(sector, 0x00012345);
  // Type 0, "CD001" and version 1 come before the system text. The catalog sector follows
  // little-endian at byte 71.
  const char head[] = "\0CD001\1EL TORITO SPECIFICATION";
  EXPECT_EQ(std::memcmp(sector, head, sizeof head - 1), 0);
  for (int i = int(sizeof head - 1); i < 71; i++) EXPECT_EQ(sector[i], 0) << i;
  EXPECT_EQ(std::vector<uint8_t>(sector + 71, sector + 75), (std::vector<uint8_t>{0x45, 0x23, 0x01, 0}));
  for (int i = 75; i < 2048; i++) ASSERT_EQ(sector[i], 0) << i;
}

}  // namespace
