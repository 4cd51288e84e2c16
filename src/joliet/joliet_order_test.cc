/*
 * Tests the Joliet ordering pass. It compares names by UCS-2 value, with ";" ending the key and a
 * GBK pair counting as one character. It detects clashes on the recorded identifier, cut to
 * joliet_name_limit characters. It derives directory and path-table sizes from record lengths,
 * including padding and sector breaks. It checks that the pass stops at the first directory with a
 * clash. It also checks that hidden directories get no Joliet entries, index or sector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joliet/joliet.h"
#include "joliet/joliet_test_util.h"

namespace {

using JolietOrder = JolietTreeTest;

// joliet_compare_entries promises only a sign, so results are normalized to -1, 0 or 1 before
// comparing.
int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

TEST_F(JolietOrder, CompareEntries) {
  struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"", "a", -1},                                                   // an empty name before a non-empty one
      {"a;1", "a;2", 0},                                               // a ";" ends the comparison
      {"a;1", "a", 1},                                                 // the shorter name first
      {"a;1", "a!", -1},                                               // ";" before any other character
      {"B", "a", -1},                                                  // by UCS-2 value, not case-folded
      {"a*", "a?", 0},                                                 // both become "a_"
      {"a*", "a_", 0},    {"a*", "a`", -1},                            // "_" is 0x5F, "`" is 0x60
      {"abc", "abd", -1}, {"abcd", "abc", 1}, {"a.txt", "a_txt", -1},  // extensions are not special
  };
  for (const auto& c : cases) {
    image_entry a, b;
    a.source_name = c.a;
    b.source_name = c.b;
    EXPECT_EQ(sign(joliet_compare_entries(&a, &b)), c.order) << c.a << " vs " << c.b;
    // Each case is also checked with the arguments swapped, so the order must be antisymmetric.
    EXPECT_EQ(sign(joliet_compare_entries(&b, &a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST_F(JolietOrder, GbkPairIsOneCharacter) {
  mutable_settings().gbk4win_filenames = true;
  image_entry a, b;
  a.source_name = "\xB0\xA1";  // U+554A
  b.source_name = "z";
  // The two-byte GBK name is a single character whose UCS-2 value lies above 'z'.
  EXPECT_GT(joliet_compare_entries(&a, &b), 0);
  a.source_name =
      "\xB0\xA1"
      "a";
  b.source_name =
      "\xB0\xA1"
      "b";
  // With the pair counted as one character, the names differ only at their second character.
  EXPECT_LT(joliet_compare_entries(&a, &b), 0);
}

// Clashes are decided on the recorded identifier, not on the order key. So "v;1" and "v;2" sort as
// equal but do not clash.
TEST_F(JolietOrder, NamesClashOnTheirFirstLimitBytes) {
  const std::string common(64, 'n');
  struct {
    std::string a, b;
    int limit;
    bool clash;
  } cases[] = {
      {common + "1", common + "2", 64, true},
      {common + "1", common + "2", 103, false},
      {common + std::string(40, 'x') + "1", common + std::string(40, 'x') + "2", 103, true},
      {"a*", "a?", 64, true},  // both recorded as "a_"
      {"v;1", "v;2", 64, false},
      {"same", "same", 64, true},
      {"same", "same2", 64, false},
  };
  for (const auto& c : cases) {
    mutable_settings().joliet_name_limit = c.limit;
    image_entry a, b;
    a.source_name = c.a;
    b.source_name = c.b;
    EXPECT_EQ(joliet_names_clash(&a, &b), c.clash) << c.a << " vs " << c.b << " limit " << c.limit;
  }
}

TEST_F(JolietOrder, DirectoryOrderLengthsAndSize) {
  image_dir* d = dir(image_root, "d");
  file(d, "zeta");
  file(d, "Alpha");
  file(d, "hidden")->entry_flags |= EF_HIDE_JOLIET;
  file(d, "beta.txt");
  lay_out();
  // "." and ".." are written before the listed entries.
  EXPECT_EQ(joliet_order(d), (std::vector<std::string>{"Alpha", "beta.txt", "zeta"}));
  // Each record is 33 bytes plus the UCS-2 name, padded to even. For example, "Alpha" gives 33 +
  // 10 = 43, padded to 44. "Alpha" sorts before "beta.txt" because 'A' (0x41) is below 'b'.
  EXPECT_EQ(d->joliet_size, 34u + 34 + (34 + 10) + (34 + 16) + (34 + 8));
  // The root's own record (10) and the record of d (8 + 2, even).
  EXPECT_EQ(joliet_path_table_bytes, 10u + 10);
}

TEST_F(JolietOrder, RecordsMoveToTheNextSector) {
  image_dir* d = dir(image_root, "d");
  // 60 names of 20 characters: records of 74 bytes. 26 fit after the two dot
  // records (68 + 27 * 74 = 2066 would pass the sector's end), 27 in the
  // second sector, 7 in the third.
  for (int i = 0; i < 60; i++) file(d, std::string(18, 'f') + (i < 10 ? "0" : "") + std::to_string(i));
  lay_out();
  EXPECT_EQ(d->joliet_size, 4096u + 7 * 74);
}

TEST_F(JolietOrder, LongNamesAreCutToTheLimit) {
  image_dir* d = dir(image_root, std::string(80, 'd'));
  file(d, std::string(120, 'f'));
  lay_out();
  // 64 characters: records of 34 + 128 bytes, in d and in the root.
  EXPECT_EQ(d->joliet_size, 34u + 34 + (34 + 128));
  EXPECT_EQ(image_root->joliet_size, 34u + 34 + (34 + 128));
  // At the default limit both names are recorded as 64 characters (128 bytes). The path record of
  // d is 8 + 128 = 136, which is already even.
  EXPECT_EQ(joliet_path_table_bytes, 10u + 8 + 128);
}

TEST_F(JolietOrder, ClashIsReportedAndStopsThePass) {
  image_dir* first = dir(image_root, "a");
  image_dir* second = dir(image_root, "b");
  const std::string common(64, 'n');
  file(first, common + "1");
  file(first, common + "2");
  file(second, "x");
  ::testing::internal::CaptureStderr();
  // joliet_finish_tree returns the clash count of the directory where the walk stopped; the order
  // callback returns false as soon as a directory reports a clash.
  EXPECT_EQ(joliet_finish_tree(image_root), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(program_name()) + ": Error: src/a/" +
                                                          common + "2 and src/a/" + common +
                                                          "1 have the same Joliet name\n");
  EXPECT_EQ(second->joliet_entries, nullptr);  // never reached
}

TEST_F(JolietOrder, LongLimitAvoidsTheClash) {
  mutable_settings().joliet_name_limit = 103;
  image_dir* d = dir(image_root, "a");
  const std::string common(64, 'n');
  file(d, common + "1");
  file(d, common + "2");
  file(d, "v;1");
  file(d, "v;2");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(joliet_finish_tree(image_root), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Only the first two places are checked: "v;1" and "v;2" have equal keys, and std::sort is not
  // stable, so their relative order is unspecified.
  std::vector<std::string> order = joliet_order(d);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], common + "1");
  EXPECT_EQ(order[1], common + "2");
}

TEST_F(JolietOrder, HiddenDirectoryAndItsSubtreeAreLeftOut) {
  image_dir* shown = dir(image_root, "shown");
  image_dir* hidden = dir(image_root, "hidden");
  image_dir* below = dir(hidden, "below");
  hide(hidden);
  hide(below);
  file(below, "f");
  lay_out();
  EXPECT_EQ(joliet_order(image_root), (std::vector<std::string>{"shown"}));
  EXPECT_EQ(hidden->joliet_entries, nullptr);
  EXPECT_EQ(below->joliet_entries, nullptr);
  // A hidden directory gets no path-table index; "shown" gets index 2, right after the root's
  // index 1.
  EXPECT_EQ(hidden->joliet_path_table_index, 0u);
  EXPECT_EQ(shown->joliet_path_table_index, 2u);
  EXPECT_EQ(below->joliet_sector, 0u);
}

}  // namespace
