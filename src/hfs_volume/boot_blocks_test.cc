#include "hfs_volume/boot_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hfs_volume/hfs_volume.h"

namespace {

using namespace hfs_volume;

std::string str15(const boot_block_bytes& b, uint32_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]);
}

// The standard header, byte for byte where it holds numbers, and the
// startup program's field naming the AutoStart file (cut to 15 bytes, the
// rest of the field zero); no boot code follows the header.
TEST(HfsBootBlocks, StandardHeaderWithTheAutoStartName) {
  boot_block_bytes b = standard_boot_blocks();
  const uint8_t head[] = {0x4C, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0};  // "LK", no entry, version 0, page flags 0
  EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
  struct {
    uint32_t at;
    const char* name;
  } names[] = {{boot::bbSysName, "System"},      {boot::bbShellName, "Finder"},
               {boot::bbDbg1Name, "MacsBug"},    {boot::bbDbg2Name, "Disassembler"},
               {boot::bbScreenName, "StartUpScreen"}, {boot::bbHelloName, "Finder"},
               {boot::bbScrapName, "Clipboard"}};
  for (const auto& n : names) EXPECT_EQ(str15(b, n.at), n.name) << n.at;
  const uint8_t numbers[] = {0, 10, 0, 20, 0, 0, 0x43, 0, 0, 0, 0x80, 0, 0, 2, 0, 0};
  EXPECT_EQ(std::memcmp(&b[boot::bbCntFCBs], numbers, sizeof numbers), 0);
  for (uint32_t i = 138; i < boot::kSize; i++) ASSERT_EQ(b[i], 0) << i;

  struct {
    std::string given, stored;
  } cases[] = {{"Start Me", "Start Me"}, {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO"}};
  for (const auto& c : cases) {
    boot_block_bytes a = standard_boot_blocks();
    set_autostart_name(a, "Disassembler..");  // a longer name first: no bytes of it stay
    set_autostart_name(a, c.given);
    EXPECT_EQ(str15(a, boot::bbHelloName), c.stored);
    for (uint32_t i = boot::bbHelloName + 1 + c.stored.size(); i < boot::bbScrapName; i++) ASSERT_EQ(a[i], 0) << i;
    boot_block_bytes rest = standard_boot_blocks();
    std::memcpy(&rest[boot::bbHelloName], &a[boot::bbHelloName], boot::kNameSize);
    EXPECT_EQ(rest, a);  // nothing else changed
  }
}

TEST(HfsBootBlocks, BootFileMustHoldSignedBlocks) {
  std::vector<uint8_t> bytes(1024, 0);
  bytes[0] = 'L', bytes[1] = 'K';
  EXPECT_EQ(boot_file_fault(bytes.data(), 1024), nullptr);
  EXPECT_EQ(boot_file_fault(bytes.data(), 5000), nullptr);
  EXPECT_STREQ(boot_file_fault(bytes.data(), 1023), "is shorter than the 1024 bytes of the boot blocks");
  EXPECT_STREQ(boot_file_fault(bytes.data(), 0), "is shorter than the 1024 bytes of the boot blocks");
  bytes[1] = 'k';
  EXPECT_STREQ(boot_file_fault(bytes.data(), 1024), "does not start with the boot block signature 'LK'");
}

// The volume's logical blocks 0 and 1 (session block 16 on) are the given
// boot blocks, or zero; the master directory block follows either way.
TEST(HfsBootBlocks, VolumeCarriesTheBootBlocks) {
  for (bool given : {false, true}) {
    volume_input in;
    entry root;
    root.folder = true;
    root.name = "Vol";
    in.entries.push_back(root);
    in.volume_name = "Vol";
    boot_block_bytes blocks = standard_boot_blocks();
    set_autostart_name(blocks, "Go");
    blocks[1023] = 0x5A;
    if (given) in.boot_blocks = blocks;
    span_estimate e;
    e.files_start = 40;
    allocation alloc = choose_allocation(0, e).value();
    read_result<volume_layout> layout = lay_out_volume(in, alloc, 40);
    ASSERT_TRUE(layout) << layout.error().what;
    std::vector<uint8_t> area(16 * 2048, 0xEE);
    layout->put_system_area(area.data());
    const uint8_t* volume = area.data() + 16 * 512;
    if (given) {
      EXPECT_EQ(std::memcmp(volume, blocks.data(), 1024), 0);
    } else {
      for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(volume[i], 0) << i;
    }
    EXPECT_EQ(volume[1024], 'B');
    EXPECT_EQ(volume[1025], 'D');
  }
}

}  // namespace
