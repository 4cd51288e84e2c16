/*
 * Tests the Joliet supplementary volume descriptor against a small tree (the root and one
 * directory "a", laid out from sector 40). Each test fills the Joliet descriptor and the primary
 * descriptor side by side. It then checks four things: the escape sequence for each UCS-2 level,
 * the texts converted to UCS-2, the path-table and root-record fields, and that every other byte
 * matches the primary descriptor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "joliet/joliet.h"
#include "joliet/joliet_test_util.h"
#include "iso9660/date.h"
#include "writer/descriptors.h"

namespace {

class JolietDescriptor : public JolietTreeTest {
 protected:
  // The path-table sectors and root date are fixed here so that the expected fields below can be
  // written as plain numbers.
  void SetUp() override {
    JolietTreeTest::SetUp();
    dir(image_root, "a");
    lay_out(40);
    joliet_l_path_table_sector = 36;
    joliet_m_path_table_sector = 38;
    root_source_status.st_mtime = 1700000000;
    build_joliet_root_record();
  }
  std::string field(int offset, int width) const {
    return std::string(reinterpret_cast<const char*>(svd + offset), size_t(width));
  }
  // Both descriptors are filled from the same settings, so the last test can compare them byte by
  // byte.
  void fill() {
    fill_joliet_descriptor(svd);
    fill_primary_descriptor(primary);
  }
  uint8_t svd[2048];
  uint8_t primary[2048];
};

// UCS-2 of the text cut or blank-padded to `characters`.
std::string ucs2_field(std::string text, size_t characters) {
  text.resize(characters, ' ');
  return ucs2(text);
}

TEST_F(JolietDescriptor, EscapeSequenceByUcsLevel) {
  struct {
    int level;
    const char* escape;
  } cases[] = {{1, "%/@"}, {2, "%/C"}, {3, "%/E"}};
  // Each escape field holds three characters and a zero byte; the remaining 28 bytes of the
  // 32-byte field stay zero.
  for (auto c : cases) {
    mutable_settings().ucs_level = c.level;
    fill();
    EXPECT_EQ(field(pvd::kEscapeSequences, 4), std::string(c.escape, 4)) << c.level;
    EXPECT_EQ(field(pvd::kEscapeSequences + 4, 28), std::string(28, '\0'));
  }
}

TEST_F(JolietDescriptor, TextsInUcs2) {
  mutable_settings().copyright = "COPYRIGHT.TXT";
  mutable_settings().abstract_file = std::string(37, 'A');
  mutable_settings().publisher = "Publisher";
  fill();
  EXPECT_EQ(svd[pvd::kType], 2);
  EXPECT_EQ(field(pvd::kStandardId, 6), std::string("CD001\1"));
  // "CDROM" and 11 UCS-2 blanks.
  EXPECT_EQ(field(pvd::kVolumeId, 32), ucs2("CDROM") + ucs2(std::string(11, ' ')));
  // Short ids are 32 bytes, that is 16 UCS-2 characters; long ids are 128 bytes, that is 64
  // characters.
  EXPECT_EQ(field(pvd::kSystemId, 32), ucs2_field("Win32", 16));
  EXPECT_EQ(field(pvd::kPublisherId, 128), ucs2_field("Publisher", 64));
  EXPECT_EQ(field(pvd::kVolumeSetId, 128), ucs2_field("", 64));
  // The application text's first 64 characters; "/" is no Joliet character.
  std::string app = settings.appid.substr(0, 64);
  for (char& c : app) c = c == '/' ? '_' : c;
  EXPECT_EQ(field(pvd::kApplicationId, 128), ucs2_field(app, 64));
  // 37-byte fields: 18 characters and a zero byte.
  EXPECT_EQ(field(pvd::kCopyrightFile, 37), ucs2_field("COPYRIGHT.TXT", 18) + std::string(1, '\0'));
  // The 37-character abstract name is cut to 18 characters (36 bytes) before the zero byte.
  EXPECT_EQ(field(pvd::kAbstractFile, 37), ucs2_field(std::string(18, 'A'), 18) + std::string(1, '\0'));
  EXPECT_EQ(field(pvd::kBibliographicFile, 37), ucs2_field("", 18) + std::string(1, '\0'));
}

TEST_F(JolietDescriptor, PathTablesAndRoot) {
  fill();
  EXPECT_EQ(get_le32(svd + pvd::kPathTableSize), joliet_path_table_bytes);
  EXPECT_EQ(get_be32(svd + pvd::kPathTableSize + 4), joliet_path_table_bytes);
  // There are two path-table records: the root's (8 + 1-byte name + 1 pad = 10) and the record of
  // "a" (8 + 2 UCS-2 bytes = 10).
  EXPECT_EQ(joliet_path_table_bytes, 20u);
  EXPECT_EQ(get_le32(svd + pvd::kLPathTable), 36u);
  EXPECT_EQ(get_le32(svd + pvd::kOptionalLPathTable), 0u);
  EXPECT_EQ(get_be32(svd + pvd::kMPathTable), 38u);
  EXPECT_EQ(get_be32(svd + pvd::kOptionalMPathTable), 0u);

  // The expected root record, built by hand: 34 bytes, pointing at the root directory sector from
  // lay_out(40), one sector long, with identifier 0x00 from the zero fill.
  uint8_t root[34] = {34, 0};
  put_both32(root + dr::kExtent, 40);
  put_both32(root + dr::kDataLength, 2048);
  format_date7(root + dr::kDate, 1700000000);
  root[dr::kFlags] = dr::kFlagDirectory;
  put_both16(root + dr::kVolumeSequence, 1);
  root[dr::kNameLength] = 1;
  EXPECT_EQ(field(pvd::kRootRecord, 34), std::string(reinterpret_cast<char*>(root), 34));
  EXPECT_EQ(std::memcmp(joliet_root_record(), root, 34), 0);
}

TEST_F(JolietDescriptor, EverythingElseIsThePrimaryDescriptor) {
  mutable_settings().volset_seqno = 3;
  // The root record is rebuilt so that it carries the new volume sequence number.
  build_joliet_root_record();
  fill();
  struct {
    int offset, width;
  } replaced[] = {{pvd::kType, 1},           {pvd::kSystemId, 64},     {pvd::kEscapeSequences, 4},
                  {pvd::kPathTableSize, 24}, {pvd::kRootRecord, 34},   {pvd::kVolumeSetId, 512},
                  {pvd::kCopyrightFile, 37}, {pvd::kAbstractFile, 37}, {pvd::kBibliographicFile, 37}};
  bool differs_only_there = true;
  for (int i = 0; i < 2048; i++) {
    bool in_replaced = false;
    for (auto r : replaced) in_replaced |= i >= r.offset && i < r.offset + r.width;
    if (!in_replaced && svd[i] != primary[i]) {
      ADD_FAILURE() << "byte " << i;
      differs_only_there = false;
    }
  }
  EXPECT_TRUE(differs_only_there);
  // The both-endian 16-bit value 3 is stored as the bytes 03 00 00 03, so a little-endian 32-bit
  // read gives 3 | 3 << 24.
  EXPECT_EQ(get_le32(svd + pvd::kRootRecord + dr::kVolumeSequence), 3u | 3u << 24);
}

}  // namespace
