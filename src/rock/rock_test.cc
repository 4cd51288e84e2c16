/*
 * Checks generate_rr_area byte for byte and entry by entry: the root "." area, hidden entries,
 * names split over one or two continuation parts with their CE lengths, full-width device and
 * owner fields, relocation entries and the Apple AA entry. The entries and their parts are read
 * back through the test utilities.
 */
#include "rock/rock.h"

#include <sys/sysmacros.h>

#include <cstring>
#include <string>
#include <vector>

#include "rock/mac_info.h"
#include "run/extension_points.h"
#include "rock/rock_test_util.h"

namespace {

using namespace rock_test;
using bytes = std::vector<uint8_t>;

// Concatenates byte vectors in order.
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Times of make_status in UTC: modified, accessed, attributes changed.
const bytes kTF = {
    'T', 'F', 26, 1, 0x0E,         //
    101, 9,   9,  1, 46,   40, 0,  // 2001-09-09 01:46:40
    101, 9,   9,  1, 47,   41, 0,  // 2001-09-09 01:47:41
    101, 9,   9,  2, 46,   40, 0,  // 2001-09-09 02:46:40
};

// A PX entry for make_status's owner 100000 and group 200000, with the given mode and link count.
bytes px_bytes(uint32_t mode, uint32_t links) {
  return cat({{'P', 'X', 36, 1}, both32(mode), both32(links), both32(100000), both32(200000)});
}

using RockArea = RockTest;

// 102 = SP 7 + RR 5 + PX 36 + TF 26 + CE 28.
TEST_F(RockArea, RootDotIsSpRrPxTfCe) {
  image_entry entry;
  struct stat st = make_status(S_IFDIR | 0555, 2);
  EXPECT_EQ(generate_rr_area("", ".", &entry, &st, &st, RR_REQ_SP | RR_REQ_CE), 102u);
  bytes expected = {
      'S',  'P',  7,    1,    0xBE, 0xEF, 0,           //
      'R',  'R',  5,    1,    0x81,                    // PX and TF
      'P',  'X',  36,   1,                             //
      0x6D, 0x41, 0x00, 0x00, 0x00, 0x00, 0x41, 0x6D,  // mode 040555
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  // links
      0xA0, 0x86, 0x01, 0x00, 0x00, 0x01, 0x86, 0xA0,  // uid 100000
      0x40, 0x0D, 0x03, 0x00, 0x00, 0x03, 0x0D, 0x40,  // gid 200000
  };
  // The CE's 24 body bytes are all zero because the continuation part it opens stays empty.
  expected = cat({expected, kTF, {'C', 'E', 28, 1}, bytes(24, 0)});
  EXPECT_EQ(bytes(entry.rr_area.get(), entry.rr_area.get() + entry.rr_area_size), expected);
  // The record part ends after the trailing CE, so it spans the whole area.
  EXPECT_EQ(entry.rr_record_size, 102u);
  EXPECT_EQ(entry.rr_area_size, 102u);
}

TEST_F(RockArea, HiddenEntryGetsNoArea) {
  image_entry entry;
  entry.entry_flags = EF_HIDE_ISO;
  struct stat st = make_status(S_IFREG | 0644);
  EXPECT_EQ(generate_rr_area("", "file", &entry, &st, &st, 0), 0u);
  EXPECT_EQ(entry.rr_area, nullptr);
  EXPECT_EQ(entry.rr_area_size, 0u);
  EXPECT_EQ(entry.rr_record_size, 0u);
}

// The slash in "a/b" becomes "_"; 0x89 adds the NM flag to PX and TF.
TEST_F(RockArea, ShortNameStaysInRecord) {
  image_entry entry;
  struct stat st = make_status(S_IFREG | 0644);
  generate_rr_area("", "a/b", &entry, &st, &st, 0);
  bytes expected =
      cat({{'R', 'R', 5, 1, 0x89}, {'N', 'M', 8, 1, 0, 'a', '_', 'b'}, px_bytes(0100644, 1), kTF});
  EXPECT_EQ(bytes(entry.rr_area.get(), entry.rr_area.get() + entry.rr_area_size), expected);
  EXPECT_EQ(entry.rr_record_size, entry.rr_area_size);
}

// The record part ends at 182 bytes: RR 5, an NM of 5 + 144, then CE 28. The continuation holds
// "z" in a 6-byte NM, PX 36 and TF 26.
TEST_F(RockArea, NameOf145BytesMovesItsLastByteOn) {
  image_entry entry;
  struct stat st = make_status(S_IFREG | 0644);
  std::string name(144, 'n');
  name += 'z';
  generate_rr_area("", name.c_str(), &entry, &st, &st, 0);
  EXPECT_EQ(entry.rr_record_size, 182u);
  EXPECT_EQ(entry.rr_area_size, 182u + 6 + 36 + 26);
  const uint8_t* a = entry.rr_area.get();
  EXPECT_EQ(bytes(a + 5, a + 10), (bytes{'N', 'M', 149, 1, 1}));
  EXPECT_EQ(bytes(a + 10, a + 154), bytes(144, 'n'));
  // The CE's continuation length field, bytes 20 to 27, holds 68 = 6 + 36 + 26 both-endian, since
  // the last part ends with no CE.
  EXPECT_EQ(bytes(a + 154, a + 182), cat({{'C', 'E', 28, 1}, bytes(16, 0), both32(68)}));
  EXPECT_EQ(bytes(a + 182, a + 188), (bytes{'N', 'M', 6, 1, 0, 'z'}));
  auto all = walk_area(entry);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "CE", "NM", "PX", "TF"}));
  // PX lands in continuation part 1.
  EXPECT_EQ(all[4].part, 1);
  EXPECT_EQ(read_name(all), name);
  EXPECT_EQ(a[4], 0x89);
}

TEST_F(RockArea, LongRemainderSplitsInto248ByteNmWithoutFurtherCe) {
  image_entry entry;
  struct stat st = make_status(S_IFREG | 0644);
  std::string name;
  for (int i = 0; i < 650; i++) name += char('a' + i % 26);
  generate_rr_area("", name.c_str(), &entry, &st, &st, 0);
  auto all = walk_area(entry);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "CE", "NM", "NM", "NM", "PX", "TF"}));
  auto nms = entries_named(all, "NM");
  std::vector<size_t> lengths;
  for (const auto& e : nms) lengths.push_back(e.bytes.size() - 5);
  // 650 = 144 in the record part, then 248 + 248 + 10 in one continuation part, split by the chunk
  // cap alone.
  EXPECT_EQ(lengths, (std::vector<size_t>{144, 248, 248, 10}));
  EXPECT_EQ(read_name(all), name);
}

TEST_F(RockArea, TwoContinuationPartsGetTheirLengths) {
  image_entry entry;
  struct stat st = make_status(S_IFREG | 0644);
  std::string name;
  for (int i = 0; i < 2300; i++) name += char('A' + i % 26);
  generate_rr_area("", name.c_str(), &entry, &st, &st, 0);
  // The first continuation part has no room for the whole rest: one NM, then
  // a CE; the second part holds the rest with PX and TF.
  const uint8_t* a = entry.rr_area.get();
  EXPECT_EQ(entry.rr_record_size, 182u);
  // The first continuation part's length, 253 + 28, counts the CE that closes it.
  EXPECT_EQ(bytes(a + 154 + 20, a + 182), both32(253 + 28));
  EXPECT_EQ(bytes(a + 182 + 253, a + 182 + 253 + 4), (bytes{'C', 'E', 28, 1}));
  // The rest of the name is 2300 - 144 - 248 = 1908 bytes: 7 full NMs of 253 bytes, one of 172 +
  // 5, then PX 36 and TF 26.
  uint32_t second = 7 * 253 + (1908 - 7 * 248 + 5) + 36 + 26;
  EXPECT_EQ(bytes(a + 182 + 253 + 20, a + 182 + 281), both32(second));
  EXPECT_EQ(entry.rr_area_size, 182u + 281 + second);
  auto all = walk_area(entry);
  EXPECT_EQ(all.back().part, 2);
  EXPECT_EQ(read_name(all), name);
}

TEST_F(RockArea, DeviceNumbersUseTheirFullWidth) {
  image_entry entry;
  struct stat st = make_status(S_IFCHR | 0600);
  // Major and minor both exceed 16 bits, so any narrower field would show here.
  st.st_rdev = makedev(0x12345u, 0xABCDEu);
  generate_rr_area("", "dev", &entry, &st, &st, 0);
  auto all = walk_area(entry);
  auto pn = entries_named(all, "PN");
  ASSERT_EQ(pn.size(), 1u);
  // PN is 20 bytes: the 4-byte header and two 8-byte both-endian fields.
  EXPECT_EQ(pn[0].bytes, cat({{'P', 'N', 20, 1}, both32(0x12345), both32(0xABCDE)}));
  // 0x8B adds the PN flag 0x02 to 0x89.
  EXPECT_EQ(entry.rr_area[4], 0x8B);

  image_entry block;
  st.st_mode = S_IFBLK | 0600;
  generate_rr_area("", "blk", &block, &st, &st, 0);
  EXPECT_EQ(entries_named(walk_area(block), "PN").size(), 1u);
}

TEST_F(RockArea, OwnerAndGroupKeepTheirFullWidth) {
  image_entry entry;
  struct stat st = make_status(S_IFREG | 04755, 3);
  generate_rr_area("", "x", &entry, &st, &st, 0);
  auto px = entries_named(walk_area(entry), "PX");
  ASSERT_EQ(px.size(), 1u);
  // The setuid bit of 04755 survives in the mode field.
  EXPECT_EQ(px[0].bytes, px_bytes(0104755, 3));
}

TEST_F(RockArea, RelocationEntries) {
  struct {
    int requests;
    const char* signature;
    bytes body;
    uint8_t flag;
  } cases[] = {
      {RR_REQ_RE, "RE", {'R', 'E', 4, 1}, 0x40},
      {RR_REQ_PL, "PL", cat({{'P', 'L', 12, 1}, bytes(8, 0)}), 0x20},
      {RR_REQ_CL, "CL", cat({{'C', 'L', 12, 1}, bytes(8, 0)}), 0x10},
  };
  for (const auto& c : cases) {
    image_entry entry;
    struct stat st = make_status(S_IFDIR | 0755, 2);
    // ".." gets no NM, so only RR, PX, TF and the requested entry appear.
    generate_rr_area("", "..", &entry, &st, &st, c.requests);
    auto all = walk_area(entry);
    EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "PX", "TF", c.signature}));
    EXPECT_EQ(all.back().bytes, c.body);
    // RE, PL and CL set 0x40, 0x20 and 0x10 on top of PX and TF.
    EXPECT_EQ(entry.rr_area[4], 0x81 | c.flag);
  }
}

TEST_F(RockArea, AppleEntryForMacintoshRegularFilesOnly) {
  mutable_settings().apple = true;
  hfs_info_record record;
  image_entry file;
  file.hfs_info = &record;
  struct stat st = make_status(S_IFREG | 0644);
  generate_rr_area("", "f", &file, &st, &st, 0);
  auto all = walk_area(file);
  ASSERT_EQ(all[0].signature(), "AA");
  // AA is 14 bytes with version 2, and it heads the area.
  EXPECT_EQ(all[0].bytes, (bytes{'A', 'A', 14, 2, 'T', 'E', 'X', 'T', 'u', 'n', 'i', 'x', 0, 0}));

  image_entry dir;
  dir.hfs_info = file.hfs_info;
  st.st_mode = S_IFDIR | 0755;
  // A directory gets no AA even when it has Macintosh information.
  generate_rr_area("", "d", &dir, &st, &st, 0);
  EXPECT_EQ(walk_area(dir)[0].signature(), "RR");

  image_entry plain;  // no Macintosh information
  st.st_mode = S_IFREG | 0644;
  generate_rr_area("", "p", &plain, &st, &st, 0);
  EXPECT_EQ(walk_area(plain)[0].signature(), "RR");

  mutable_settings().apple = false;
  image_entry off;
  off.hfs_info = file.hfs_info;
  generate_rr_area("", "o", &off, &st, &st, 0);
  EXPECT_EQ(walk_area(off)[0].signature(), "RR");
}

// The seam supplies the information instead of record_mac_info; the slash in its name becomes "_"
// in the NM.
TEST_F(RockArea, MacintoshSourceGivesFlagsAndName) {
  mutable_settings().apple = true;
  mutable_settings().mac_name = true;
  run_hooks.seams.mac_info = [](const image_entry&, mac_file_info& info) {
    std::memcpy(info.type, "APPL", 4);
    std::memcpy(info.creator, "ttxt", 4);
    info.finder_flags = 0x1234;
    info.name = "Mac/Name";
    return true;
  };
  hfs_info_record record;
  image_entry entry;
  entry.hfs_info = &record;
  entry.apple_type = 1;
  struct stat st = make_status(S_IFREG | 0644);
  generate_rr_area("", "unix", &entry, &st, &st, 0);
  // Cleared right after use, so later tests read the record again.
  run_hooks.seams.mac_info = nullptr;
  auto all = walk_area(entry);
  // Finder flags 0x1234 appear big-endian as 0x12, 0x34.
  EXPECT_EQ(all[0].bytes, (bytes{'A', 'A', 14, 2, 'A', 'P', 'P', 'L', 't', 't', 'x', 't', 0x12, 0x34}));
  EXPECT_EQ(read_name(all), "Mac_Name");
}

TEST_F(RockArea, EveryEntryAtOnceFitsTheBudget) {
  image_entry entry;
  struct stat st = make_status(S_IFBLK | 0600);
  std::string name(255, 'q');
  generate_rr_area("", name.c_str(), &entry, &st, &st,
                   RR_REQ_SP | RR_REQ_RE | RR_REQ_PL | RR_REQ_CL | RR_REQ_CE);
  auto all = walk_area(entry);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"SP", "RR", "NM", "CE", "NM", "PX", "PN", "TF", "RE",
                                                       "PL", "CL", "CE"}));
  EXPECT_EQ(read_name(all), name);
  // The RR flags byte sits at 7 + 4, after the 7-byte SP. 0xFB sets every flag but SL's 0x04,
  // since the entry is no link.
  EXPECT_EQ(entry.rr_area[7 + 4], 0xFB);
}

}  // namespace
