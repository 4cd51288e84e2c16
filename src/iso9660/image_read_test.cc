/*
 * Checks the image readers against hand-built images. A small image with a primary descriptor, a
 * terminator and a root directory is read through its descriptors, directory records and System
 * Use areas. Malformed inputs are checked against the exact error text they produce, numbers
 * included. The helpers build records, CE entries and plain SUSP entries and splice them into an
 * image at a byte offset. Each test wraps its own bytes in a fresh memory_sector_source, so no
 * state passes from one test to the next.
 */
#include "iso9660/image_read.h"

#include <gtest/gtest.h>

#include <cstring>

#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "iso9660/susp_layout.h"
#include "iso9660/volume_descriptor.h"

namespace {

// A record of the given identifier and system use bytes, padded as written.
std::vector<uint8_t> record(const std::string& name, uint32_t extent, uint32_t size, uint8_t flags,
                            const std::vector<uint8_t>& system_use = {}) {
  // An even identifier gets one pad byte so that the fixed part plus the identifier comes out
  // even: "ABC" gives 36 bytes, the size the broken-record case below reports, and a 200-byte name
  // gives 234.
  uint32_t length = dr::kFixedSize + uint32_t(name.size()) + ((name.size() & 1) == 0 ? 1 : 0);
  std::vector<uint8_t> r(length);
  put_both32(r.data() + dr::kExtent, extent);
  put_both32(r.data() + dr::kDataLength, size);
  r[dr::kFlags] = flags;
  r[dr::kNameLength] = uint8_t(name.size());
  std::memcpy(r.data() + dr::kName, name.data(), name.size());
  r.insert(r.end(), system_use.begin(), system_use.end());
  // A System Use area of odd length would leave the record odd, so one zero byte evens it.
  if (r.size() & 1) r.push_back(0);
  // The length byte is set last so that it counts the System Use bytes and the pad.
  r[dr::kLength] = uint8_t(r.size());
  return r;
}

// A full-length CE entry whose sector, offset and length are each stored in both byte orders.
std::vector<uint8_t> ce(uint32_t sector, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> e(susp::ce::kLength);
  // The length byte is the entry's own size, and the version is 1.
  e[0] = 'C', e[1] = 'E', e[susp::kLength] = uint8_t(e.size()), e[susp::kVersion] = 1;
  put_both32(e.data() + susp::ce::kExtent, sector);
  put_both32(e.data() + susp::ce::kOffset, offset);
  put_both32(e.data() + susp::ce::kContinuationLength, length);
  return e;
}

// The length is the 4 header bytes plus the body, so NM with {0, 'a'} is 6 bytes long.
std::vector<uint8_t> entry(const char* sig, std::vector<uint8_t> body = {}) {
  std::vector<uint8_t> e = {uint8_t(sig[0]), uint8_t(sig[1]), uint8_t(4 + body.size()), 1};
  e.insert(e.end(), body.begin(), body.end());
  return e;
}

// The image grows when the bytes reach past its end, so parts can be placed beyond the current
// size.
void put(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& bytes) {
  if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
  std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// A small image: descriptors at 16 (primary) and 17 (terminator), the root
// at sector 18 with ".", "..", a file and a subdirectory at sector 19.
std::vector<uint8_t> small_image() {
  // Twenty zeroed sectors; the descriptors are read from sector 16, so sectors 0 to 15 stay blank.
  std::vector<uint8_t> image(20 * 2048, 0);
  uint8_t* p = image.data() + 16 * 2048;
  p[vd::kType] = vd::kTypePrimary;
  std::memcpy(p + vd::kStandardId, "CD001", 5);
  p[vd::kVersion] = 1;
  put_both32(p + pvd::kVolumeSpaceSize, 20);
  put_both16(p + pvd::kLogicalBlockSize, 2048);
  // A single NUL identifier names the root; its extent is sector 18 and its length is one sector.
  std::vector<uint8_t> root = record(std::string(1, '\0'), 18, 2048, dr::kFlagDirectory);
  std::memcpy(p + pvd::kRootRecord, root.data(), root.size());
  uint8_t* t = image.data() + 17 * 2048;
  t[vd::kType] = vd::kTypeTerminator;
  std::memcpy(t + vd::kStandardId, "CD001", 5);
  size_t at = 18 * 2048;
  // Flags 2 marks a directory, and the identifiers \0 and \1 are the entries the tests check with
  // is_dot and is_dotdot. The records are packed back to back from the start of sector 18.
  for (auto r : {record(std::string(1, '\0'), 18, 2048, 2), record(std::string(1, '\1'), 18, 2048, 2),
                 record("A.TXT;1", 0, 0, 0, entry("NM", {0, 'a'})), record("SUB", 19, 2048, 2)}) {
    put(image, at, r);
    at += r.size();
  }
  return image;
}

TEST(ImageRead, DescriptorsAndDirectories) {
  memory_sector_source source(small_image());
  auto descriptors = read_volume_descriptors(source, 0);
  ASSERT_TRUE(descriptors) << descriptors.error().what;
  // Two descriptors: the primary and the terminator.
  ASSERT_EQ(descriptors->size(), 2u);
  EXPECT_EQ(descriptors.value()[0].volume_space_size, 20u);
  EXPECT_EQ(descriptors.value()[0].root.extent, 18u);
  auto records = read_directory(source, 18, 2048);
  ASSERT_TRUE(records) << records.error().what;
  ASSERT_EQ(records->size(), 4u);
  EXPECT_TRUE(records.value()[0].is_dot());
  EXPECT_TRUE(records.value()[1].is_dotdot());
  EXPECT_EQ(records.value()[2].identifier, "A.TXT;1");
  auto susp = read_susp_area(source, records.value()[2].system_use.data(),
                             uint32_t(records.value()[2].system_use.size()));
  ASSERT_TRUE(susp) << susp.error().what;
  ASSERT_EQ(susp->size(), 1u);
  // Byte 5 is 'a': four header bytes, then NM's flag byte 0, then the name.
  EXPECT_EQ(susp.value()[0].bytes[5], 'a');
  EXPECT_TRUE(records.value()[3].is_directory());
}

// A zero length byte ends the records of a sector; the next record starts
// in the next sector.
TEST(ImageRead, ZeroLengthByteMovesToTheNextSector) {
  std::vector<uint8_t> image(4 * 2048, 0);
  // Record A sits at the start of sector 1 and is followed by zeros, so the reader must skip to
  // sector 2 to find B.
  put(image, 2048, record("A;1", 5, 1, 0));
  put(image, 2 * 2048, record("B;1", 6, 1, 0));
  memory_sector_source source(image);
  auto records = read_directory(source, 1, 2 * 2048);
  ASSERT_TRUE(records) << records.error().what;
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(records.value()[1].identifier, "B;1");
}

TEST(ImageRead, BrokenRecordsAreErrorsWithTheNumbers) {
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t available;
    const char* what;
  } cases[] = {
      {"length 1", {1}, 2048, "directory record length 1 is shorter than the 34-byte minimum"},
      {"length 255 in 100 bytes", {255}, 100, "directory record of 255 bytes runs past its sector (100 bytes left)"},
      {"name past the record", [] { auto r = record("ABC", 0, 0, 0); r[dr::kNameLength] = 200; return r; }(), 2048,
       "identifier of 200 bytes does not fit a directory record of 36 bytes"},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    // Each case is padded to 256 bytes, so the decoder never reads past the buffer whatever length
    // byte it trusts; `available` is the number of bytes left in the sector.
    bytes.resize(256, 0);
    auto r = decode_directory_record(bytes.data(), c.available);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().what, c.what) << c.name;
  }
  // The longest record the length byte allows (odd: one byte past an even record).
  auto two_fifty_five = record(std::string(200, 'N'), 0, 0, 0, std::vector<uint8_t>(20, 0));
  two_fifty_five.push_back(0x55);
  // With the extra byte the record is 255 long, so its System Use area runs from byte 234 to byte
  // 255, 21 bytes.
  two_fifty_five[dr::kLength] = 255;
  auto r = decode_directory_record(two_fifty_five.data(), 2048);
  ASSERT_TRUE(r) << r.error().what;
  EXPECT_EQ(r->system_use.size(), 21u);
}

TEST(ImageRead, TruncatedImagesAndMissingTerminator) {
  std::vector<uint8_t> image = small_image();
  // The image ends 100 bytes before the end of sector 17, so the terminator cannot be read whole;
  // the message still reports a size of 17 sectors.
  image.resize(17 * 2048 - 100);
  memory_sector_source truncated(image);
  auto d = read_volume_descriptors(truncated, 0);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().what, "sectors 17 to 17 are past the end of the image (17 sectors)");
  memory_sector_source source(small_image());
  // Three sectors from 19 need sectors 19 to 21 of a 20-sector image.
  auto far = read_directory(source, 19, 3 * 2048);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().what, "sectors 19 to 21 are past the end of the image (20 sectors)");
  std::vector<uint8_t> blank(40 * 2048, 0);
  // Type byte 0 and "CD001" in every sector from 16, so none of them is a terminator and the limit
  // of 8 is reached.
  for (uint32_t s = 16; s < 40; s++) std::memcpy(blank.data() + s * 2048 + 1, "CD001", 5);
  memory_sector_source no_end(blank);
  auto all = read_volume_descriptors(no_end, 0, 8);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().what, "no set terminator among the 8 volume descriptors from sector 16");
}

TEST(ImageRead, ContinuationAreasAreFollowedAndCapped) {
  std::vector<uint8_t> image(8 * 2048, 0);
  // Sector 2 offset 100: an NM entry and a CE to sector 3 offset 0.
  std::vector<uint8_t> part1 = entry("NM", {0, 'x'});
  // Length 6 is exactly the PN entry placed at sector 3: 4 header bytes and a 2-byte body.
  std::vector<uint8_t> to3 = ce(3, 0, 6);
  part1.insert(part1.end(), to3.begin(), to3.end());
  put(image, 2 * 2048 + 100, part1);
  put(image, 3 * 2048, entry("PN", {9, 9}));
  memory_sector_source source(image);
  std::vector<uint8_t> area = ce(2, 100, uint32_t(part1.size()));
  auto entries = read_susp_area(source, area.data(), uint32_t(area.size()));
  ASSERT_TRUE(entries) << entries.error().what;
  // Four entries: the starting CE, then NM and CE from sector 2, then PN from sector 3.
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ(std::string(entries.value()[3].signature, 2), "PN");

  struct {
    const char* name;
    std::vector<uint8_t> area;
    const char* what;
  } cases[] = {
      {"beyond the end", ce(100, 0, 10), "sectors 100 to 100 are past the end of the image (8 sectors)"},
      {"crossing its sector", ce(2, 2040, 28), "continuation area at sector 2, offset 2040, of 28 bytes leaves its sector"},
      {"a loop", ce(4, 0, 28), "continuation areas form a loop (sector 4, offset 0 is reached twice)"},
      {"entry too long", {'N', 'M', 9, 1, 0}, "System Use entry NM of length 9 at byte 0 of a 5-byte area"},
      {"entry length 0", {'N', 'M', 0, 1}, "System Use entry NM of length 0 at byte 0 of a 4-byte area"},
      {"NUL signature", {0, 0, 0, 0, 0}, "System Use entry \\x00\\x00 of length 0 at byte 0 of a 5-byte area"},
      {"short CE", {'C', 'E', 4, 1}, "CE entry of length 4"},
  };
  put(image, 4 * 2048, ce(4, 0, 28));  // a part whose CE points at itself
  memory_sector_source looped(image);
  // Every case reads through `looped`, whose sector 4 holds a CE that points at itself.
  for (auto& c : cases) {
    auto r = read_susp_area(looped, c.area.data(), uint32_t(c.area.size()));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().what, c.what) << c.name;
  }
  // A chain of distinct parts longer than the cap.
  for (uint32_t s = 0; s < 6; s++) put(image, 5 * 2048 + s * 28, ce(5, (s + 1) * 28, 28));
  memory_sector_source chain(image);
  std::vector<uint8_t> start = ce(5, 0, 28);
  auto capped = read_susp_area(chain, start.data(), uint32_t(start.size()), 0, 3);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().what, "more than 3 continuation areas in a row");

  // One continuation per part: the first CE names the next part, a second CE
  // in the same part is visited but not followed (it points at a loop here).
  std::vector<uint8_t> two = ce(3, 0, 6);
  std::vector<uint8_t> second = ce(4, 0, 28);
  two.insert(two.end(), second.begin(), second.end());
  auto first_only = read_susp_area(looped, two.data(), uint32_t(two.size()));
  ASSERT_TRUE(first_only) << first_only.error().what;
  // CE, CE, then PN: the part's entries follow the area's, and the second CE adds nothing further.
  ASSERT_EQ(first_only->size(), 3u);
  EXPECT_EQ(std::string(first_only.value()[2].signature, 2), "PN");
  // A visitor that stops the walk stops the chain: the part beyond the end
  // is not read.
  std::vector<uint8_t> stop = ce(100, 0, 10);
  // The visitor refuses the first entry, and the walk reports false rather than a read error from
  // sector 100.
  EXPECT_FALSE(walk_susp_chain(source, stop.data(), uint32_t(stop.size()), [](const uint8_t*, uint32_t) { return false; }));
}

// The kind of a read failure travels with it: beyond the end, or the source
// failed with its own text.
TEST(ImageRead, ReadFailuresSayWhatFailed) {
  memory_sector_source source(std::vector<uint8_t>(8 * 2048, 0));
  uint8_t sector[2048];
  // Sector 8 is the first past an 8-sector source; a returned fault means the read failed, and it
  // carries the kind and the sector.
  auto beyond = source.read(8, 1, sector);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->kind, read_fault::beyond_end);
  EXPECT_EQ(beyond->sector, 8u);
  auto none = find_primary_descriptor(source, 0, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, read_fault::malformed);
  EXPECT_EQ(none.error().what, "no primary volume descriptor in the 5 sectors from sector 0");
  // Twenty sectors from 0 run past the 8-sector source, so the scan ends as beyond_end instead of
  // malformed.
  auto past = find_primary_descriptor(source, 0, 20);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, read_fault::beyond_end);
  memory_sector_source image(small_image());
  auto found = find_primary_descriptor(image, 0, 100);
  ASSERT_TRUE(found) << found.error().what;
  EXPECT_EQ(found->sector, 16u);
}

TEST(ImageRead, FileSourceNamesThePath) {
  auto missing = file_sector_source::open("/nonexistent/image.iso");
  ASSERT_FALSE(missing);
  // The message carries both the path and the system's text for the error.
  EXPECT_EQ(missing.error().what, "cannot open '/nonexistent/image.iso': No such file or directory");
}

}  // namespace
