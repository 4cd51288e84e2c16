/*
 * Checks the GUID text forms, the GPT entry array, both headers and the backup run against an
 * independent decoding of the bytes. sample_plan lays out a 1000-block disk with two partitions
 * whose positions leave blocks 964-966 free before the backup. The last two tests cover
 * put_mbr_partition for the protective MBR entry and parse_partition_type for byte and GUID
 * partition types.
 */
#include "boot/gpt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "boot/boot_layout.h"
#include "boot/hybrid_mbr.h"
#include "boot/partition_layout.h"
#include "boot/partition_tables.h"

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }
// zlib's crc32 started from 0, used to check the emitters' CRC values against a separate call.
uint32_t crc(const uint8_t* p, size_t n) { return uint32_t(crc32(0, p, uInt(n))); }

// The ISO partition takes slot 0, blocks 64-899, and the EFI partition slot 1, blocks 900-963;
// both unique GUIDs come from the seed "seed".
gpt_plan sample_plan() {
  gpt_plan plan;
  plan.total_blocks = 1000;
  parse_guid("01234567-89AB-CDEF-0123-456789ABCDEF", &plan.disk);
  gpt_partition iso;
  parse_guid(gpt_type::kBasicData, &iso.type);
  iso.unique = derived_guid("seed", 1);
  iso.first_lba = 64;
  iso.last_lba = 899;
  iso.name = "ISO9660";
  gpt_partition efi;
  efi.slot = 1;
  parse_guid(gpt_type::kEfiSystem, &efi.type);
  efi.unique = derived_guid("seed", 2);
  efi.first_lba = 900;
  efi.last_lba = 963;
  efi.name = "Appended2";
  plan.partitions = {iso, efi};
  return plan;
}

TEST(GptTest, GuidTextAndOnDiscOrder) {
  guid esp;
  ASSERT_TRUE(parse_guid("c12a7328-f81f-11d2-ba4b-00a0c93ec93b", &esp));
  const uint8_t on_disc[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                               0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
  EXPECT_EQ(std::memcmp(esp.bytes, on_disc, 16), 0);
  // Text round trip: formatting the parsed bytes gives the upper-case constant back.
  EXPECT_EQ(guid_text(esp), gpt_type::kEfiSystem);
  // Without hyphens the digits are the on-disc bytes, as Ubuntu's build gives them.
  guid raw;
  ASSERT_TRUE(parse_guid("28732ac11ff8d211ba4b00a0c93ec93b", &raw));
  EXPECT_EQ(raw, esp);
  // Rejected: empty text, 31 digits, a non-hex digit without hyphens, a non-hex digit with
  // hyphens, a hyphen moved one group along, and 37 characters.
  for (const char* bad : {"", "C12A7328F81F11D2BA4B00A0C93EC93", "28732ac11ff8d211ba4b00a0c93ec93g",
                          "C12A7328-F81F-11D2-BA4B-00A0C93EC93G",
                          "C12A7328-F81F-11D2-BA4B00-A0C93EC93B", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B0"}) {
    guid out;
    EXPECT_FALSE(parse_guid(bad, &out)) << bad;
  }
}

TEST(GptTest, DerivedGuidsAreStableAndMarked) {
  // The same seed and index repeat the GUID; changing either gives a different one.
  EXPECT_EQ(derived_guid("a", 1), derived_guid("a", 1));
  EXPECT_FALSE(derived_guid("a", 1) == derived_guid("a", 2));
  EXPECT_FALSE(derived_guid("a", 1) == derived_guid("b", 1));
  guid g = derived_guid("a", 1);
  // Byte 7 holds the version nibble because the third group is stored little-endian.
  EXPECT_EQ(g.bytes[7] >> 4, 8);        // version 8
  EXPECT_EQ(g.bytes[8] & 0xC0, 0x80);  // RFC 9562 variant
}

TEST(GptTest, EntryArray) {
  gpt_plan plan = sample_plan();
  storing_sink sink;
  emit_gpt_entries(plan, sink);
  const std::vector<uint8_t>& a = sink.bytes();
  ASSERT_EQ(a.size(), 128u * 128u);  // 128 entries, 32 blocks
  EXPECT_EQ(std::memcmp(a.data() + gpt_entry::kTypeGuid, plan.partitions[0].type.bytes, 16), 0);
  EXPECT_EQ(le64(a.data() + gpt_entry::kStartingLba), 64u);
  EXPECT_EQ(le64(a.data() + gpt_entry::kEndingLba), 899u);
  // "ISO9660" as UTF-16LE, followed by a zero unit where the name ends.
  const uint8_t name[] = {'I', 0, 'S', 0, 'O', 0, '9', 0, '6', 0, '6', 0, '0', 0, 0, 0};
  EXPECT_EQ(std::memcmp(a.data() + gpt_entry::kName, name, sizeof name), 0);
  EXPECT_EQ(le64(a.data() + 128 + gpt_entry::kStartingLba), 900u);
  EXPECT_EQ(a[128 + gpt_entry::kName], 'A');
  // Every entry after the two planned slots must be all zero.
  for (size_t i = 2 * 128; i < a.size(); i++) ASSERT_EQ(a[i], 0) << i;
  EXPECT_EQ(gpt_entries_crc(plan), crc(a.data(), a.size()));
  counting_sink counted;
  emit_gpt_entries(plan, counted);
  // A counting sink stores nothing but must advance by the same 16384 bytes.
  EXPECT_EQ(counted.position(), 128u * 128u);
}

TEST(GptTest, EmptyArrayChecksum) {
  // The CRC32 of 16 KiB of zeros, as every empty 128-entry array has it.
  gpt_plan plan;
  plan.total_blocks = 100;
  // A plan with no partitions checksums 16384 zero bytes.
  EXPECT_EQ(gpt_entries_crc(plan), 0xAB54D286u);
}

TEST(GptTest, PrimaryAndBackupHeaders) {
  gpt_plan plan = sample_plan();
  struct {
    bool backup;
    uint64_t my_lba, alternate, entries;
  } cases[] = {{false, 1, 999, 2}, {true, 999, 1, 967}};  // backup entries: blocks 967-998
  for (const auto& c : cases) {
    storing_sink sink;
    emit_gpt_header(plan, c.backup, sink);
    std::vector<uint8_t> h = sink.bytes();
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(std::memcmp(h.data(), "EFI PART", 8), 0);
    EXPECT_EQ(le32(h.data() + gpt_header::kRevision), 0x00010000u);
    EXPECT_EQ(le32(h.data() + gpt_header::kHeaderSize), 92u);
    EXPECT_EQ(le64(h.data() + gpt_header::kMyLba), c.my_lba);
    EXPECT_EQ(le64(h.data() + gpt_header::kAlternateLba), c.alternate);
    EXPECT_EQ(le64(h.data() + gpt_header::kFirstUsableLba), 34u);
    EXPECT_EQ(le64(h.data() + gpt_header::kLastUsableLba), 966u);
    EXPECT_EQ(le64(h.data() + gpt_header::kEntryArrayLba), c.entries);
    EXPECT_EQ(le32(h.data() + gpt_header::kEntryCount), 128u);
    EXPECT_EQ(le32(h.data() + gpt_header::kEntrySize), 128u);
    EXPECT_EQ(le32(h.data() + gpt_header::kEntryArrayCrc32), gpt_entries_crc(plan));
    uint32_t stored = le32(h.data() + gpt_header::kHeaderCrc32);
    // The CRC is checked the way a reader would: clear the field, then recompute over the 92-byte
    // header.
    std::memset(h.data() + gpt_header::kHeaderCrc32, 0, 4);
    EXPECT_EQ(stored, crc(h.data(), 92));
    // Everything past the 92-byte header must be zero padding.
    for (size_t i = 92; i < 512; i++) ASSERT_EQ(h[i], 0) << i;
  }
}

TEST(GptTest, BackupSitsInTheLastBlocks) {
  gpt_plan plan = sample_plan();
  storing_sink sink;
  // From 964 the run is 3 zero blocks, 32 entry blocks and one header block, 36 in all, ending at
  // LBA 999.
  emit_gpt_backup(plan, 964, sink);  // from LBA 964 to the end (999)
  const std::vector<uint8_t>& b = sink.bytes();
  ASSERT_EQ(b.size(), 36u * 512u);
  for (size_t i = 0; i < 3 * 512; i++) ASSERT_EQ(b[i], 0) << i;  // blocks 964-966
  storing_sink entries;
  emit_gpt_entries(plan, entries);
  EXPECT_EQ(std::memcmp(b.data() + 3 * 512, entries.bytes().data(), 128 * 128), 0);
  // The header is the 36th block (index 35) and names LBA 999 as its own position.
  EXPECT_EQ(std::memcmp(b.data() + 35 * 512, "EFI PART", 8), 0);
  EXPECT_EQ(le64(b.data() + 35 * 512 + gpt_header::kMyLba), 999u);
}

TEST(GptTest, ProtectiveMbrEntry) {
  uint8_t entry[16] = {};
  // A type 0xEE entry that is not bootable, starting at block 1 and spanning 999 sectors.
  put_mbr_partition(entry, {false, protective_mbr::kTypeGpt, 1, 999});
  EXPECT_EQ(entry[mbr::kStatus], 0);
  EXPECT_EQ(entry[mbr::kType], 0xEE);
  EXPECT_EQ(le32(entry + mbr::kStartLba), 1u);
  EXPECT_EQ(le32(entry + mbr::kSectors), 999u);
  // Block 1 in CHS is head 0, sector 2 (sectors count from 1), cylinder 0.
  const uint8_t start_chs[] = {0, 2, 0};  // block 1: head 0, sector 2, cylinder 0
  EXPECT_EQ(std::memcmp(entry + mbr::kStartChs, start_chs, 3), 0);
  uint8_t unused[16] = {};
  // A default partition must leave all 16 bytes zero.
  put_mbr_partition(unused, {});
  for (uint8_t b : unused) EXPECT_EQ(b, 0);
}

TEST(GptTest, PartitionTypes) {
  struct {
    const char* text;
    bool ok, is_guid;
    uint8_t byte;
  } cases[] = {
      {"0xef", true, false, 0xEF}, {"0xEF", true, false, 0xEF}, {"239", true, false, 239},
      {"0x00", true, false, 0},    {"0x100", false, false, 0},  {"-1", false, false, 0},
      {"ef", false, false, 0},     {"", false, false, 0},       {"0xef ", false, false, 0},
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", true, true, 0},  {"C12A7328-F81F", false, false, 0},
  };
  for (const auto& c : cases) {
    partition_type_text type;
    ASSERT_EQ(parse_partition_type(c.text, &type), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(type.is_guid, c.is_guid) << c.text;
    if (!c.is_guid) {
      EXPECT_EQ(type.byte, c.byte) << c.text;
    }
  }
}

}  // namespace
