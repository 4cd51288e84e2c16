/*
 * Tests for finishing a directory: clashing identifiers get renamed, a translation table is built,
 * record lengths are computed and the directory size follows from them. Further tests cover
 * order_directory's sort and its checks, plus the name table and file table. The fixture resets
 * run state, builds the root from a blank template and a directory "d" below it, and add() puts
 * scanned entries at the head of "d". Each test adjusts settings before adding entries, because
 * add() maps the ISO name at once.
 */
#include "tree/finish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "names/isoname.h"
#include "tree/hash.h"
#include "tree/test_support.h"
#include "iso9660/bytes.h"
#include "tree/order.h"

namespace {

// The root must exist before "d" is made under image_root, so SetUp keeps reset, root and
// directory in that order.
class FinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    root_template = image_entry();
    // A null parent with an empty name makes the image root from root_template, which has to
    // outlive the tests that use the tree.
    find_or_make_dir(nullptr, "", &root_template, true);
    dir = find_or_make_dir(image_root, "d", nullptr, true);
  }
  // A scanned file inserted at the head of the directory, as the scan does.
  image_entry* add(const std::string& name, bool is_dir = false, const std::string& line = "") {
    auto* e = new image_entry;
    e->source_name = name;
    e->whole_name = "src/" + name;
    e->containing_dir = dir;
    // The directory flag is set in the record before the name is mapped, so the entry is already a
    // directory when map_iso_name sees it.
    if (is_dir) e->iso_record[dr::kFlags] = dr::kFlagDirectory;
    map_iso_name(name.c_str(), e, is_dir);
    e->side_record().table_text = line;
    // Prepending reverses the list: adding 1, 2, 3 leaves 3 at the head.
    e->next = dir->entries;
    dir->entries = e;
    return e;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (image_entry* e = dir->entries; e != nullptr; e = e->next) {
      out.push_back(e->iso_name());
    }
    return out;
  }
  // Finishes the directory: the sort's result, -1000 for a fault.
  static int finished(image_dir* d) {
    int sorted = 0;
    // Any fault maps to -1000, so ASSERT_EQ(..., 0) separates a fault from a failed sort (nonzero)
    // and from success (0).
    return finish_directory(d, &sorted) ? -1000 : sorted;
  }
  image_entry root_template;
  image_dir* dir = nullptr;
};

TEST_F(FinishTest, LaterInsertedCollisionIsRenamedInOrder) {
  add("longfilename1.txt");
  add("longfilename2.txt");
  add("longfilename3.txt");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(finished(dir), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The scan order is the reverse of the list: 3 is seen first and keeps
  // its name; each later clash renames the earlier holder.
  EXPECT_EQ(names(), (std::vector<std::string>{"LONGF000.TXT;1", "LONGF001.TXT;1", "LONGFILE.TXT;1"}));
  // The two spaces after "for" are part of the expected message, and find() matches them exactly.
  EXPECT_NE(err.find("Using LONGF000.TXT;1 for  d/longfilename3.txt (longfilename2.txt)\n"),
            std::string::npos);
  // The three names clash twice, and each clash counts one rename.
  EXPECT_EQ(renamed_count, 2u);
}

// Both directory names map to the same identifier, and neither gets a ";1" version; sorted, "DATA"
// comes before "DATA000".
TEST_F(FinishTest, DirectoriesGetNoVersionAndGeneratedNamesWin) {
  add("Data", true);
  add("data", true);
  mutable_settings().verbosity = 0;
  ASSERT_EQ(finished(dir), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"DATA", "DATA000"}));
}

TEST_F(FinishTest, OmitVersionCandidatesHaveNone) {
  // The setting has to be made before add(), because add() maps the names.
  mutable_settings().omit_version_number = true;
  mutable_settings().verbosity = 0;
  add("longfilename1.txt");
  add("longfilename2.txt");
  ASSERT_EQ(finished(dir), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"LONGF000.TXT", "LONGFILE.TXT"}));
}

// With 2000 names mapping to one identifier, every later one needs a generated candidate.
TEST_F(FinishTest, ManyCollisionsStayUniqueAndOrdered) {
  mutable_settings().verbosity = 0;
  for (int i = 0; i < 2000; i++) add("collidingname" + std::to_string(i) + ".dat");
  ASSERT_EQ(finished(dir), 0);
  std::vector<std::string> got = names();
  ASSERT_EQ(got.size(), 2000u);
  // Strict less-than between neighbours proves in one pass that all 2000 names are distinct and in
  // order.
  for (size_t i = 1; i < got.size(); i++) EXPECT_LT(got[i - 1], got[i]);
  EXPECT_EQ(got.front(), "COLLI000.DAT;1");
}

TEST_F(FinishTest, TranslationTableLinesAndSize) {
  mutable_settings().translation_table = true;
  add("readme.txt", false, "F\treadme.txt\n");
  ASSERT_EQ(finished(dir), 0);
  image_entry* table = nullptr;
  for (image_entry* e = dir->entries; e != nullptr; e = e->next) {
    if (e->source_name == "TRANS.TBL") table = e;
  }
  ASSERT_NE(table, nullptr);
  // "F " plus the 12-byte name plus 26 spaces pads the name to column 38, making 40 bytes;
  // "\treadme.txt\n" adds 12, for 52.
  std::string expected = "F README.TXT;1" + std::string(38 - 12, ' ') + "\treadme.txt\n";
  EXPECT_EQ(expected.size(), 52u);
  // data_size counts only the line bytes, while the kept text is a full 2048 bytes.
  EXPECT_EQ(table->data_size, 52u);
  EXPECT_EQ(table->table_text().size(), 2048u);
  EXPECT_EQ(table->table_text().substr(0, 52), expected);
  EXPECT_EQ(std::string(table->iso_name()), "TRANS.TBL;1");
}

TEST_F(FinishTest, NoTableWhenAFileHasItsName) {
  mutable_settings().translation_table = true;
  // A file that maps to TRANS.TBL keeps its own source name "trans.tbl", so the count below sees
  // only a generated table.
  add("trans.tbl", false, "F\ttrans.tbl\n");
  ASSERT_EQ(finished(dir), 0);
  int tables = 0;
  for (image_entry* e = dir->entries; e != nullptr; e = e->next) tables += e->source_name == "TRANS.TBL";
  EXPECT_EQ(tables, 0);
}

TEST_F(FinishTest, RecordLengthsAndSectorPacking) {
  // The expected values fit 33 bytes plus the identifier padded to even, then the Rock Ridge part
  // padded again: 1 gives 34, 11 gives 44, and 12 with 15 gives 46 + 15 = 61, padded to 62.
  EXPECT_EQ(record_length(1, 0), 34);
  EXPECT_EQ(record_length(12, 0), 46);
  EXPECT_EQ(record_length(11, 0), 44);
  EXPECT_EQ(record_length(12, 15), 62);
  mutable_settings().verbosity = 0;
  // 34 + 34 for the dots, then records of 46 bytes: 43 of them end at byte
  // 2046; the 44th would end at 2092 and moves to the next sector.
  for (int i = 0; i < 44; i++) add("f" + std::to_string(10000 + i) + ".txt");
  ASSERT_EQ(finished(dir), 0);
  // The first sector counts whole, and the one record moved past it adds its own 46 bytes.
  EXPECT_EQ(dir->dir_size, 2048u + 46u);
}

TEST_F(FinishTest, HiddenDirectoryIsLeftAlone) {
  // With DF_HIDE_ISO set, finishing succeeds but computes no size.
  dir->tree_flags |= DF_HIDE_ISO;
  EXPECT_EQ(finished(dir), 0);
  EXPECT_EQ(dir->dir_size, 0u);
}

TEST(OrderTest, SemicolonBeforeDotBeforeAnything) {
  reset_run_state();
  // The expected order sorts ";" before "." and "." before letters, so "A;1" precedes "A.B.C;1",
  // which precedes "AB;1".
  std::vector<std::string> input = {"B;1", "AB;1", "A.TXT;1", "A.B.C;1", "A;1"};
  image_entry* head = nullptr;
  std::vector<image_entry> entries(input.size());
  for (size_t i = 0; i < input.size(); i++) {
    entries[i].iso_record[dr::kNameLength] = uint8_t(input[i].size());
    std::memcpy(entries[i].iso_record + dr::kName, input[i].data(), input[i].size());
    entries[i].source_name = input[i];
    entries[i].next = head;
    head = &entries[i];
  }
  // The third argument counts the dot records already present; here both are.
  EXPECT_EQ(order_directory(&head, false, 2), 0);
  std::vector<std::string> got;
  for (image_entry* e = head; e != nullptr; e = e->next) got.push_back(e->iso_name());
  EXPECT_EQ(got, (std::vector<std::string>{"A;1", "A.B.C;1", "A.TXT;1", "AB;1", "B;1"}));
}

// "." and ".." are written before the list: a directory whose dot records
// are hidden needs entries to make up two records.
TEST(OrderTest, FewerThanTwoRecordsAreRefused) {
  reset_run_state();
  image_entry one;
  one.iso_record[dr::kNameLength] = 3;
  std::memcpy(one.iso_record + dr::kName, "A;1", 3);
  image_entry* head = &one;
  ::testing::internal::CaptureStderr();
  // One entry and no dot records make fewer than two records, so the call returns 1; with one dot
  // record the same list passes, and an empty list with both passes too.
  EXPECT_EQ(order_directory(&head, false, 0), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Directory size too small (. or .. missing ?\?\?)\n"),
            std::string::npos);
  EXPECT_EQ(order_directory(&head, false, 1), 0);
  image_entry* none = nullptr;
  EXPECT_EQ(order_directory(&none, false, 2), 0);
}

TEST(OrderTest, SameIdentifierIsAProblem) {
  reset_run_state();
  image_entry a, b;
  for (image_entry* e : {&a, &b}) {
    e->iso_record[dr::kNameLength] = 5;
    std::memcpy(e->iso_record + dr::kName, "X.Y;1", 5);
  }
  a.source_name = "x.y";
  b.source_name = "X.Y";
  a.whole_name = "s/x.y";
  b.whole_name = "s/X.Y";
  a.next = &b;
  image_entry* head = &a;
  ::testing::internal::CaptureStderr();
  // Two entries with the identical identifier "X.Y;1" make the result positive and produce the
  // message naming it.
  EXPECT_GT(order_directory(&head, false, 2), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("have the same ISO9660 name 'X.Y;1'.\n"),
            std::string::npos);
}

TEST(NameHash, IgnoresVersionsAndRemovesByIdentity) {
  reset_run_state();
  name_hash_clear();
  image_entry a;
  // Six bytes copy the terminator too, so iso_name() reads "ABC;1".
  std::memcpy(a.iso_record + dr::kName, "ABC;1", 6);
  name_hash_add(&a);
  EXPECT_EQ(name_hash_find("ABC"), &a);
  EXPECT_EQ(name_hash_find("ABC;2"), &a);
  EXPECT_EQ(name_hash_find("AB"), nullptr);
  EXPECT_EQ(name_hash_find("ABCD;1"), nullptr);
  // A ";" followed by no digits is still a version and is stripped, so "ABC;" finds "ABC;1".
  EXPECT_EQ(name_hash_find("ABC;"), &a);
  // A ";" inside the body (relaxed names) is part of the name.
  image_entry semi;
  std::memcpy(semi.iso_record + dr::kName, ";A.;1", 6);
  name_hash_add(&semi);
  EXPECT_EQ(name_hash_find(";A."), &semi);
  EXPECT_EQ(name_hash_find(";B.;1"), nullptr);
  EXPECT_EQ(name_hash_find(""), nullptr);
  image_entry other;
  std::memcpy(other.iso_record + dr::kName, "ABC;1", 6);
  // Removal goes by identity: another entry with the same name returns 1 and leaves a in place.
  EXPECT_EQ(name_hash_remove(&other), 1);
  EXPECT_EQ(name_hash_remove(&a), 0);
  EXPECT_EQ(name_hash_find("ABC"), nullptr);
}

TEST(FileHash, CachingSwitchAndConsistencyCheck) {
  reset_run_state();
  image_entry e;
  e.source_name = "f";
  e.device_number = 3;
  e.inode_number = 100;
  e.start_sector = 40;
  e.data_size = 10;
  // With inode caching off, adding succeeds but stores nothing, so the lookup finds nothing.
  ASSERT_FALSE(file_hash_add(&e));
  EXPECT_EQ(file_hash_find(3, 100), nullptr);
  mutable_settings().cache_inodes = true;
  ASSERT_FALSE(file_hash_add(&e));
  ASSERT_NE(file_hash_find(3, 100), nullptr);
  EXPECT_EQ(file_hash_find(3, 100)->start_sector, 40u);
  EXPECT_EQ(file_hash_find(4, 100), nullptr);
  // A zero size with a nonzero sector breaks the rule that size and sector are either both zero or
  // both nonzero, so the add returns a fault with code -1.
  e.data_size = 0;
  e.start_sector = 5;
  maybe_fault got = file_hash_add(&e);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, -1);
  EXPECT_EQ(got->text, "Non zero-length file 'f' assigned zero extent.\n");
  file_hash_clear();
}

}  // namespace
