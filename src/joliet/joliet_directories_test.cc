#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joliet/joliet.h"
#include "joliet/joliet_test_util.h"
#include "tree/moved_copy.h"

namespace {

class JolietDirectories : public JolietTreeTest {
 protected:
  // root: a/ (with the placeholder of the moved directory m), f.txt; m holds inner.
  void SetUp() override {
    JolietTreeTest::SetUp();
    a = dir(image_root, "a");
    file(image_root, "f.txt", 500, 3000);
    file(image_root, "gone", 600, 1)->entry_flags |= EF_HIDE_JOLIET;
    m = moved(a, "m");
    file(m, "inner", 700, 5);
    lay_out(100);
  }

  struct record_view {
    uint32_t length, extent, data_length, flags;
    std::string name;
  };
  // The records of the directory at `sector`, in order.
  std::vector<record_view> records(const std::vector<uint8_t>& image, uint32_t sector) {
    std::vector<record_view> out;
    const uint8_t* base = image.data() + (sector - 100) * 2048;
    for (uint32_t p = 0; p < 2048 && base[p] != 0;) {
      const uint8_t* r = base + p;
      out.push_back({r[dr::kLength], get_le32(r + dr::kExtent), get_le32(r + dr::kDataLength), r[dr::kFlags],
                     std::string(reinterpret_cast<const char*>(r + dr::kName), r[dr::kNameLength])});
      EXPECT_EQ(get_be32(r + dr::kExtent + 4), out.back().extent);
      p += r[dr::kLength];
    }
    return out;
  }

  image_dir* a = nullptr;
  image_dir* m = nullptr;
};

TEST_F(JolietDirectories, SectorsAndRecords) {
  // Pre-order of the tree as Joliet shows it: the moved directory below a,
  // each directory after its parent.
  EXPECT_EQ(image_root->joliet_sector, 100u);
  EXPECT_EQ(a->joliet_sector, 101u);
  EXPECT_EQ(m->joliet_sector, 102u);
  EXPECT_EQ(next_sector, 103u);
  EXPECT_EQ(relocation_dir->joliet_sector, 0u);

  std::vector<uint8_t> image = write_directories();
  ASSERT_EQ(image.size(), 3u * 2048);
  EXPECT_EQ(sectors_written, 103u);

  std::string dot(1, '\0'), dotdot(1, '\1');
  struct {
    uint32_t sector;
    std::vector<std::string> names;
    std::vector<uint32_t> extents, lengths;
  } cases[] = {
      {100, {dot, dotdot, ucs2("a"), ucs2("f.txt")}, {100, 100, 101, 500}, {2048, 2048, 2048, 3000}},
      {101, {dot, dotdot, ucs2("m")}, {101, 100, 102}, {2048, 2048, 2048}},
      // The moved directory's ".." is its source parent, not the relocation directory.
      {102, {dot, dotdot, ucs2("inner")}, {102, 101, 700}, {2048, 2048, 5}},
  };
  for (const auto& c : cases) {
    std::vector<record_view> got = records(image, c.sector);
    ASSERT_EQ(got.size(), c.names.size()) << c.sector;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].name, c.names[i]) << c.sector << " #" << i;
      EXPECT_EQ(got[i].extent, c.extents[i]) << c.sector << " #" << i;
      EXPECT_EQ(got[i].data_length, c.lengths[i]) << c.sector << " #" << i;
      uint32_t expected_length = got[i].name.size() == 1 ? 34 : 34 + uint32_t(got[i].name.size());
      EXPECT_EQ(got[i].length, expected_length) << c.sector << " #" << i;
    }
  }
  // The placeholder's record comes from the moved directory's entry: a directory.
  EXPECT_EQ(records(image, 101)[2].flags, dr::kFlagDirectory);
}

// A directory whose stored records take other than the bytes counted for it
// fails the stage, naming it and both numbers; the directories before it
// are written, none after it.
TEST_F(JolietDirectories, StoredOtherThanCountedFailsTheStage) {
  uint32_t stored = a->joliet_size;
  a->joliet_size = stored - 2;
  std::vector<uint8_t> image = write_directories();
  maybe_fault got = first_stage_fault();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, -1);
  EXPECT_EQ(got->text, "Stage 'Joliet directory tree' counted " + std::to_string(stored - 2) +
                           " byte(s) for a directory but stored " + std::to_string(stored) + ".\n");
  EXPECT_EQ(image.size(), 2048u);  // the root only
}

TEST_F(JolietDirectories, MissingMovedCopyIsFatal) {
  for (image_entry* e = relocation_dir->entries; e != nullptr; e = e->next)
    e->side_record().placeholder = nullptr;
  forget_moved_copies();  // the tree changed after the ordering looked the copies up
  EXPECT_EXIT(write_directories(), ::testing::ExitedWithCode(255),
              ": Unable to locate relocated directory\n$");
}

TEST_F(JolietDirectories, UnknownSubdirectoryIsFatal) {
  a->own_entry = new image_entry;
  EXPECT_EXIT(write_directories(), ::testing::ExitedWithCode(255),
              ": Fatal goof - unable to find directory location\n$");
}

}  // namespace
