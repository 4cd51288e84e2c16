#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joliet/joliet.h"
#include "joliet/joliet_test_util.h"

namespace {

class JolietPathTable : public JolietTreeTest {
 protected:
  // One path table record as the table of that byte order holds it.
  static std::string record(const std::string& name, uint32_t sector, uint32_t parent, bool big_endian) {
    std::string identifier = name.empty() ? std::string(1, '\0') : ucs2(name);
    uint8_t fixed[8] = {uint8_t(identifier.size()), 0};
    if (big_endian) {
      put_be32(fixed + 2, sector);
      put_be16(fixed + 6, parent);
    } else {
      put_le32(fixed + 2, sector);
      put_le16(fixed + 6, parent);
    }
    std::string out(reinterpret_cast<char*>(fixed), 8);
    out += identifier;
    if (out.size() & 1) out.push_back('\0');
    return out;
  }
  static std::string table_text(bool big_endian) {
    const std::vector<uint8_t>& table = joliet_path_table(big_endian);
    return std::string(table.begin(), table.begin() + joliet_path_table_bytes);
  }
};

TEST_F(JolietPathTable, RootRecordIsTenBytes) {
  lay_out(100);
  build_joliet_path_tables();
  EXPECT_EQ(joliet_path_table_bytes, 10u);
  EXPECT_EQ(joliet_path_table_sectors, 2u);  // an even number of sectors
  EXPECT_EQ(joliet_path_table(false).size(), 10u);
  const uint8_t expected[10] = {1, 0, 100, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::string(joliet_path_table(false).begin(), joliet_path_table(false).begin() + 10),
            std::string(reinterpret_cast<const char*>(expected), 10));
  EXPECT_EQ(table_text(true), record("", 100, 1, true));
  EXPECT_EQ(image_root->joliet_path_table_index, 1u);
}

// root: b, a (a/x holds the placeholder of the moved m, m holds k), hidden.
// The size step numbers in pre-order of the Joliet tree (m below x); the
// table lists the directories by level, under their source parents.
TEST_F(JolietPathTable, LevelsParentsAndNamesWithMovedDirectories) {
  image_dir* b = dir(image_root, "b");
  image_dir* a = dir(image_root, "a");
  image_dir* x = dir(a, "x");
  hide(dir(image_root, "hidden"));
  image_dir* m = moved(x, "m");
  image_dir* k = dir(m, "k");
  lay_out(100);
  EXPECT_EQ(x->joliet_sector, 103u);
  EXPECT_EQ(m->joliet_sector, 104u);
  EXPECT_EQ(k->joliet_sector, 105u);
  ::testing::internal::CaptureStderr();
  build_joliet_path_tables();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(a->joliet_path_table_index, 2u);
  EXPECT_EQ(b->joliet_path_table_index, 3u);
  EXPECT_EQ(x->joliet_path_table_index, 4u);
  EXPECT_EQ(m->joliet_path_table_index, 5u);
  EXPECT_EQ(k->joliet_path_table_index, 6u);
  for (bool big_endian : {false, true}) {
    EXPECT_EQ(table_text(big_endian),
              record("", 100, 1, big_endian) + record("a", a->joliet_sector, 1, big_endian) +
                  record("b", b->joliet_sector, 1, big_endian) +
                  record("x", x->joliet_sector, 2, big_endian) +
                  record("m", m->joliet_sector, 4, big_endian) + record("k", k->joliet_sector, 5, big_endian))
        << big_endian;
  }
}

TEST_F(JolietPathTable, OrderOfDirectories) {
  image_dir* b = dir(image_root, "b");
  image_dir* a = dir(image_root, "a");
  image_dir* z = dir(a, "Z");
  lay_out();
  build_joliet_path_tables();
  EXPECT_LT(joliet_compare_dirs(image_root, a), 0);
  EXPECT_GT(joliet_compare_dirs(b, image_root), 0);
  EXPECT_LT(joliet_compare_dirs(a, b), 0);
  EXPECT_LT(joliet_compare_dirs(b, z), 0);  // the parent's number first: "Z" is a level below
  EXPECT_EQ(joliet_compare_dirs(a, a), 0);
}

TEST_F(JolietPathTable, DirectoryWithoutItsEntryIsFatal) {
  image_dir* a = dir(image_root, "a");
  lay_out();
  a->own_entry = nullptr;
  EXPECT_EXIT(count_joliet_path_table(), ::testing::ExitedWithCode(255),
              ": Fatal Joliet goof - directory has amnesia\n$");
  EXPECT_EXIT(build_joliet_path_tables(), ::testing::ExitedWithCode(255),
              ": Fatal Joliet goof - directory has amnesia\n$");
}

TEST_F(JolietPathTable, ParentNumbersBeyondSixteenBitsAreFatal) {
  // 65535 directories below the root take the numbers 2 to 65536; a
  // directory in the last of them needs parent number 65536. Built by hand:
  // the table needs only names, parents and numbers.
  image_dir** tail = &image_root->first_child;
  image_dir* last = nullptr;
  for (int i = 0; i < 65535; i++) {
    auto* d = new image_dir;
    d->parent = image_root;
    d->own_entry = new image_entry;
    char name[16];
    std::snprintf(name, sizeof name, "d%05d", i);
    d->own_entry->source_name = name;
    *tail = last = d;
    tail = &d->next_sibling;
  }
  auto* deep = new image_dir;
  deep->parent = last;
  deep->own_entry = new image_entry;
  deep->own_entry->source_name = "deep";
  last->first_child = deep;
  joliet_path_table_sectors = 2;
  assign_joliet_directories(100);
  EXPECT_EQ(joliet_path_index_counter, 65538u);
  EXPECT_EXIT(build_joliet_path_tables(), ::testing::ExitedWithCode(255),
              ": Unable to generate sane path tables - too many directories \\(65536\\)\n$");
}

}  // namespace
