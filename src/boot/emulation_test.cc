/*
 * Tests the emulation choice against image sizes and flags, and the MBR checks against partition
 * tables built byte by byte. The table test runs each case through boot_load_count and then
 * choose_emulation, as a caller would. The MBR test builds 512-byte sectors with mbr_with and
 * reads the findings of check_hard_disk_mbr for active flags, start position, end geometry,
 * signature and entry counts.
 */
#include "boot/emulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EmulationTest, LoadCountAndMediaBySize) {
  struct {
    uint32_t load_size;
    uint64_t bytes;
    bool hard_disk, no_emulation;
    bool allowed;
    uint8_t media;
    uint32_t sector_count;
    std::string message;
  } cases[] = {
      {0, 1474560, false, false, true, 2, 1, "Emulating a 1440 kB floppy\n"},
      {0, 1228800, false, false, true, 1, 1, "Emulating a 1200 kB floppy\n"},
      {0, 2949120, false, false, true, 3, 1, "Emulating a 2880 kB floppy\n"},
      {0, 1000000, false, false, false, 0, 0, ""},
      {0, 5000, false, true, true, 0, 12, "No emulation\n"},
      {4, 5000, false, true, true, 0, 4, "No emulation\n"},
      {2880, 5000, false, false, true, 2, 1, "Emulating a 1440 kB floppy\n"},
      {0, 8257536, true, false, true, 4, 1, "Emulating a hard disk\n"},
      {0, 1000000, true, true, true, 4, 1, "Emulating a hard disk\n"},  // hard disk wins
  };
  // 1228800 bytes is 600 sectors, a count of 2400 (1200 kB). 1000000 bytes rounds up to 489
  // sectors, 1956, which matches no floppy. A load size of 2880 chooses the 1440 kB floppy
  // whatever the image size.
  for (const auto& c : cases) {
    uint32_t count = boot_load_count(c.load_size, c.bytes);
    emulation_choice choice = choose_emulation(c.hard_disk, c.no_emulation, count);
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, load size " + std::to_string(c.load_size));
    EXPECT_EQ(choice.allowed, c.allowed);
    // A refused choice carries no meaningful media or message, so only allowed is compared.
    if (!c.allowed) continue;
    EXPECT_EQ(choice.media, c.media);
    EXPECT_EQ(choice.sector_count, c.sector_count);
    EXPECT_EQ(choice.message, c.message);
  }
  EXPECT_EQ(boot_load_count(0, 5000), 12u);
  // An empty image gives a count of zero, not one sector.
  EXPECT_EQ(boot_load_count(0, 0), 0u);
}

// One partition entry's fields: the start and end each as a head byte followed by a 16-bit word
// holding sector and cylinder.
struct partition {
  uint8_t status, type;
  uint8_t start_head;
  uint16_t start_word;
  uint8_t end_head;
  uint16_t end_word;
};

// Entries go at offset 446, 16 bytes apiece, in the order given: status, start head, start word
// (low byte first), type, end head, end word. The remaining bytes stay zero, so unlisted entries
// read as unused.
std::string mbr_with(std::initializer_list<partition> parts, bool signature = true) {
  std::string mbr(512, '\0');
  int i = 0;
  for (const partition& p : parts) {
    char* e = mbr.data() + 446 + 16 * i++;
    e[0] = char(p.status);
    e[1] = char(p.start_head);
    e[2] = char(p.start_word & 0xFF);
    e[3] = char(p.start_word >> 8);
    e[4] = char(p.type);
    e[5] = char(p.end_head);
    e[6] = char(p.end_word & 0xFF);
    e[7] = char(p.end_word >> 8);
  }
  if (signature) {
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
  }
  return mbr;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The qboot hard-disk fixture: cylinders 0-15, heads 0-15, 63 sectors.
constexpr uint16_t kEnd15_63 = 63 | (15 << 8);

TEST(EmulationTest, HardDiskChecks) {
  // Status 0x80 is active and the start is head 1 with word 1; 16128 is the 16 x 16 x 63 end
  // geometry, so no warning fires.
  std::string good = mbr_with({{0x80, 0x04, 1, 1, 15, kEnd15_63}});
  mbr_findings found = check_hard_disk_mbr(bytes(good), true, 16128);
  EXPECT_EQ(found.status, mbr_findings::ok);
  EXPECT_TRUE(found.boot_sector);
  EXPECT_EQ(found.system_type, 0x04);
  EXPECT_FALSE(found.not_active || found.not_at_011 || found.geometry_differs);
  EXPECT_EQ(found.geometry, 16128u);

  // Inactive partition: a warning only for a bootable entry.
  std::string inactive = mbr_with({{0x00, 0x06, 1, 1, 15, kEnd15_63}}, false);
  // A load count of 100 differs from 16128, and the missing signature is reported without stopping
  // the partition checks.
  found = check_hard_disk_mbr(bytes(inactive), true, 100);
  EXPECT_TRUE(found.not_active);
  EXPECT_FALSE(found.boot_sector);
  EXPECT_TRUE(found.geometry_differs);
  EXPECT_FALSE(check_hard_disk_mbr(bytes(inactive), false, 16128).not_active);

  // Cylinder bits 8 and 9 come from the sector byte's top bits: end
  // cylinder 0x3FF, head 254, sector 63.
  std::string big = mbr_with({{0x80, 0x0c, 0, 2, 254, uint16_t(0xFF00 | 0xC0 | 63)}});
  found = check_hard_disk_mbr(bytes(big), true, 0);
  EXPECT_TRUE(found.not_at_011);
  EXPECT_EQ(found.geometry, 1024u * 255u * 63u);

  // An empty table; the result of a second used entry follows.
  EXPECT_EQ(check_hard_disk_mbr(bytes(mbr_with({})), true, 0).status, mbr_findings::no_partitions);
  std::string two = mbr_with({{0x80, 0x04, 1, 1, 15, kEnd15_63}, {0, 0x83, 1, 1, 15, kEnd15_63}});
  EXPECT_EQ(check_hard_disk_mbr(bytes(two), true, 16128).status, mbr_findings::multiple_partitions);
}

}  // namespace
