/*
 * Builds small trees on a fresh run state and inspects the bytes the writers produce in a buffer
 * or through open_memstream. The checks cover the primary descriptor's defaults and root record,
 * the version block's shortened command line and its bound, the failure of the write pass when
 * stored and counted directory bytes differ, and path-table numbering and layout.
 */
#include "writer/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/diag.h"
#include "tree/test_support.h"
#include "iso9660/bytes.h"
#include "tree/finish.h"
#include "writer/directories.h"

namespace {

std::string field(const uint8_t* s, int offset, int width) {
  return std::string(reinterpret_cast<const char*>(s) + offset, size_t(width));
}

class DescriptorTest : public ::testing::Test {
 protected:
  // The root's sector and size are set by hand because no layout step runs here.
  void SetUp() override {
    reset_run_state();
    root_template = image_entry();
    find_or_make_dir(nullptr, "", &root_template, true);
    image_root->dir_sector = 20;
    image_root->dir_size = 100;
  }
  image_entry root_template;
};

TEST_F(DescriptorTest, PrimaryDescriptorDefaults) {
  session_base = 1000;
  next_sector = 1300;
  path_table_bytes = 10;
  l_path_table_sector = 1018;
  m_path_table_sector = 1020;
  build_root_record();
  uint8_t s[2048];
  fill_primary_descriptor(s);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(field(s, 1, 5), "CD001");
  // Expected default system and volume ids, each padded with blanks to 32 bytes.
  EXPECT_EQ(field(s, pvd::kSystemId, 32), "Win32" + std::string(27, ' '));
  EXPECT_EQ(field(s, pvd::kVolumeId, 32), "CDROM" + std::string(27, ' '));
  EXPECT_EQ(get_le32(s + pvd::kVolumeSpaceSize), 300u);
  EXPECT_EQ(get_be32(s + pvd::kVolumeSpaceSize + 4), 300u);
  EXPECT_EQ(get_le32(s + pvd::kLPathTable), 1018u);
  EXPECT_EQ(get_be32(s + pvd::kMPathTable), 1020u);
  EXPECT_EQ(field(s, pvd::kPublisherId, 128), std::string(128, ' '));
  EXPECT_EQ(field(s, pvd::kApplicationId, 67), kDefaultAppId);
  EXPECT_EQ(field(s, pvd::kExpirationDate, 17), std::string(16, '0') + std::string(1, '\0'));
  EXPECT_EQ(s[pvd::kFileStructureVersion], 1);
  EXPECT_EQ(field(s, pvd::kApplicationUse, 512), std::string(512, ' '));
  const uint8_t* root = s + pvd::kRootRecord;
  // Root record: length 34, extent 20 at offset 2, data length 2048 (100 rounded up), flag 2
  // marking a directory, and a name one byte long.
  EXPECT_EQ(root[0], 34);
  EXPECT_EQ(get_le32(root + 2), 20u);
  EXPECT_EQ(get_le32(root + 10), 2048u);
  EXPECT_EQ(root[25], 2);
  EXPECT_EQ(root[32], 1);
}

TEST_F(DescriptorTest, VersionBlockRecordsShortPaths) {
  char a0[] = "quorvel", a1[] = "-o", a2[] = "/tmp/out.iso", a3[] = "/home/user/cd/files",
       a4[] = "docs/=/home/user/doc/";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  save_program_args(5, argv);
  mutable_settings().graft_points = true;
  uint8_t s[2048];
  // With index 3 as the first path, "-o" is kept as is and "/tmp/out.iso" is shortened as an
  // absolute option value. The remaining arguments are path specifications, and the graft keeps
  // its left side.
  fill_version_block(s, 3);
  EXPECT_EQ(field(s, 0, 4), "QVL ");
  std::string text(reinterpret_cast<char*>(s) + 29);
  EXPECT_EQ(text, "quorvel 1.15a29 +gbk +md5 -o .../out.iso .../files docs/=.../doc/");
  EXPECT_EQ(s[2047], 0);
}

TEST_F(DescriptorTest, VersionBlockNeverOverflows) {
  std::string huge(3000, 'x');
  char a0[] = "quorvel", a1[] = "-V", a3[] = "dir";
  char* argv[] = {a0, a1, huge.data(), a3, nullptr};
  save_program_args(4, argv);
  uint8_t s[2048];
  // The 3000-byte argument cannot fit, so the loop stops there and "dir" is dropped too. With
  // debug on, the verbatim forms must still leave byte 2047 zero.
  fill_version_block(s, 3);
  std::string text(reinterpret_cast<char*>(s) + 29);
  EXPECT_EQ(text, "quorvel 1.15a29 +gbk +md5 -V");
  mutable_settings().debug = true;
  fill_version_block(s, 3);
  EXPECT_EQ(s[2047], 0);
}

// The directory records stored in the write step must take the bytes the
// size step counted: otherwise the stage fails, naming itself and both
// numbers, and nothing of the directory is written.
TEST_F(DescriptorTest, DirectoryStoredOtherThanCountedFailsTheStage) {
  find_or_make_dir(image_root, "A", nullptr, true);
  int sorted = 0;
  ASSERT_FALSE(finish_directory(image_root, &sorted));
  ASSERT_EQ(sorted, 0);
  uint32_t stored = image_root->dir_size;
  ASSERT_GT(stored, 0u);
  image_root->dir_size = stored - 34;  // as if a record had been left out when counting
  char* data = nullptr;
  size_t size = 0;
  output_stream = open_memstream(&data, &size);
  // The size step takes one sector, and write_directories is the write step; with session_base 0
  // the root at sector 20 counts as written in this session.
  add_stage(stage_place::directories, {"Directory tree", [](uint32_t) { next_sector++; }, nullptr, write_directories});
  session_base = 0;
  ASSERT_FALSE(run_sizing_and_generating());
  maybe_fault got = run_writing_pass();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, -1);
  EXPECT_EQ(got->text, "Stage 'Directory tree' counted " + std::to_string(stored - 34) +
                           " byte(s) for a directory but stored " + std::to_string(stored) + ".\n");
  std::fflush(output_stream);
  // The byte check fails before any write_output, so the stream stays empty.
  EXPECT_EQ(size, 0u);
  std::fclose(output_stream);
  std::free(data);
}

TEST_F(DescriptorTest, PathTablesInLevelOrder) {
  // Directories B and A below the root, C below B.
  image_dir* b = find_or_make_dir(image_root, "B", nullptr, true);
  image_dir* a = find_or_make_dir(image_root, "A", nullptr, true);
  image_dir* c = find_or_make_dir(b, "B/C", nullptr, true);
  path_table_bytes = count_path_table();
  // Four records of 10 bytes each: 8 fixed bytes, a one-byte name and one pad byte.
  EXPECT_EQ(path_table_bytes, 10u + 3 * 10);
  path_table_sectors = 2;
  // Provisional numbers start at 1 in walk order; build_path_tables renumbers by level and then by
  // name, so A precedes B.
  next_path_index = 1;
  next_sector = 30;
  assign_directory_sectors(image_root);
  build_path_tables();
  EXPECT_EQ(image_root->path_table_index, 1u);
  EXPECT_EQ(a->path_table_index, 2u);
  EXPECT_EQ(b->path_table_index, 3u);
  EXPECT_EQ(c->path_table_index, 4u);
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  write_path_tables(out);
  std::fflush(out);
  // Each table is padded to the 2 sectors of path_table_sectors, L table first.
  ASSERT_EQ(size, 4u * 2048u);
  const uint8_t* l = reinterpret_cast<uint8_t*>(data);
  // Fields: name length 1, extended attribute length 0, little-endian extent, parent 1, a zero
  // name byte and a pad byte.
  const uint8_t root_record[10] = {1, 0, uint8_t(image_root->dir_sector), 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(l, root_record, 10), 0);
  EXPECT_EQ(l[10 + 10 + 10 + 6], 3);  // C's parent is B, number 3
  const uint8_t* m = l + 2 * 2048;
  // The M table stores the root's parent number 1 big-endian in bytes 6 and 7.
  EXPECT_EQ(m[7], 1);
  EXPECT_EQ(m[6], 0);
  std::fclose(out);
  std::free(data);
}

}  // namespace
