/*
 * Tests deep-directory relocation by building nested chains of source directories in a temporary
 * tree, scanning them into the image tree and inspecting relocation_dir and its children. SetUp
 * resets the run state and makes a fresh image root, and tests that loop call it again to start
 * over. The temporary tree is not reset, so a later scan in the same test sees the earlier chains
 * too. The checks cover the depth threshold, disabled relocation, the Rock Ridge CL/RE/PL entries,
 * the hidden name and its identifiers, unique identifiers and hiding an emptied relocation
 * directory.
 */
#include "tree/relocate.h"

#include <gtest/gtest.h>

#include <string>

#include "rock/rock.h"
#include "tree/finish.h"
#include "tree/match.h"
#include "tree/scan.h"
#include "tree/test_support.h"

namespace {

class RelocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    mutable_settings().verbosity = 0;
    root_template = image_entry();
    // The root is made from root_template, the same entry scan() later passes as the root's own
    // entry.
    find_or_make_dir(nullptr, "", &root_template, true);
  }
  // A chain of n nested directories below the source root, the last one
  // holding a file.
  std::string chain(const std::string& top, int n) {
    std::string path = top;
    tmp.dir(path);
    // The top directory counts as level one, so chain("eight", 8) makes eight/d1/…/d7, with d7 as
    // the eighth level.
    for (int i = 1; i < n; i++) {
      path += "/d" + std::to_string(i);
      tmp.dir(path);
    }
    tmp.file(path + "/file.txt", "x");
    return path;
  }
  // scan_directory returns 1 on success and 0 when the source root is not a directory, so the
  // assertion catches both that and an unreadable root.
  void scan() { ASSERT_EQ(scan_directory(image_root, tmp.root().c_str(), &root_template), 1); }
  image_entry* entry_named(image_dir* dir, const std::string& name) {
    for (image_entry* e = dir->entries; e != nullptr; e = e->next) {
      if (e->source_name == name) return e;
    }
    return nullptr;
  }
  temp_tree tmp;
  image_entry root_template;
};

// With the default depth, the seventh level (d6) stays in place and the eighth (d7) is the only
// one moved.
TEST_F(RelocateTest, SevenLevelsStayEightMove) {
  chain("seven", 7);
  scan();
  EXPECT_EQ(relocation_dir, nullptr);
  SetUp();
  chain("eight", 8);
  scan();
  ASSERT_NE(relocation_dir, nullptr);
  EXPECT_EQ(relocation_dir->dir_name, "rr_moved");
  EXPECT_EQ(image_root->first_child, relocation_dir);
  ASSERT_NE(relocation_dir->first_child, nullptr);
  EXPECT_EQ(relocation_dir->first_child->dir_name, "d7");
  EXPECT_EQ(relocation_dir->tree_flags & DF_HIDE_JOLIET, DF_HIDE_JOLIET);
}

TEST_F(RelocateTest, DisabledRelocationKeepsEverythingInPlace) {
  // No chain here gets anywhere near this depth, so nothing is ever relocated.
  mutable_settings().relocation_depth = 32767;
  chain("deep", 12);
  scan();
  EXPECT_EQ(relocation_dir, nullptr);
}

// The placeholder is a zero-size non-directory carrying CL, the moved copy carries RE, and the
// moved directory's ".." is a dot record with PL and no inode rather than a list entry.
TEST_F(RelocateTest, PlaceholderAndMovedCopyCarryTheirLinks) {
  mutable_settings().rock_ridge = true;
  chain("eight", 8);
  scan();
  ASSERT_NE(relocation_dir, nullptr);
  image_entry* moved = entry_named(relocation_dir, "d7");
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved->placeholder(), nullptr);
  image_entry* placeholder = moved->placeholder();
  EXPECT_TRUE(placeholder->entry_flags & EF_RELOCATED);
  EXPECT_FALSE(placeholder->is_dir());
  EXPECT_EQ(placeholder->data_size, 0u);
  EXPECT_NE(find_susp_entry(placeholder->rr_area.get(), placeholder->rr_area_size, "CL"), nullptr);
  EXPECT_NE(find_susp_entry(moved->rr_area.get(), moved->rr_area_size, "RE"), nullptr);
  image_dir* node = relocation_dir->first_child;
  ASSERT_TRUE(node->tree_flags & DF_HAS_DOTDOT);
  dot_record& dotdot = node->dotdot;
  EXPECT_NE(find_susp_entry(dotdot.rr_area.get(), dotdot.rr_area_size, "PL"), nullptr);
  EXPECT_EQ(dotdot.inode_number, NO_INODE);
  EXPECT_EQ(entry_named(node, ".."), nullptr);
  // The copy remembers its real parent until the links are fixed.
  EXPECT_EQ(moved->containing_dir, placeholder->containing_dir);
}

TEST_F(RelocateTest, WithoutRockRidgeNoLinkEntries) {
  chain("eight", 8);
  scan();
  image_entry* moved = entry_named(relocation_dir, "d7");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->rr_area, nullptr);
  EXPECT_EQ(moved->placeholder()->rr_area, nullptr);
}

// Without full ISO 9660 names the identifier is cut to eight characters, so "_RR_MOVED" becomes
// "_RR_MOVE".
TEST_F(RelocateTest, HiddenNameAndIdentifiers) {
  struct {
    bool full;
    const char* identifier;
  } cases[] = {{false, "_RR_MOVE"}, {true, "_RR_MOVED"}};
  for (auto& c : cases) {
    SetUp();
    mutable_settings().hide_rr_moved = true;
    mutable_settings().full_iso9660_filenames = c.full;
    create_relocation_dir();
    EXPECT_EQ(relocation_dir->dir_name, ".rr_moved");
    EXPECT_EQ(whole_name_of(*relocation_dir), "./.rr_moved");
    EXPECT_EQ(std::string(relocation_dir->own_entry->iso_name()), c.identifier);
  }
}

// Each build directory sits at the eighth level, so both land in the relocation directory, and
// finish_tree must then tell them apart.
TEST_F(RelocateTest, TwoDeepDirectoriesOfOneNameGetTwoIdentifiers) {
  std::string a = chain("a", 7);
  std::string b = chain("b", 7);
  tmp.dir(a + "/build");
  tmp.dir(b + "/build");
  scan();
  ASSERT_NE(relocation_dir, nullptr);
  int sort_failures = 0;
  ASSERT_FALSE(finish_tree(image_root, &sort_failures));
  ASSERT_EQ(sort_failures, 0);
  std::string first, second;
  for (image_dir* d = relocation_dir->first_child; d != nullptr; d = d->next_sibling) {
    (first.empty() ? first : second) = d->own_entry->iso_name();
  }
  // Comparing the summed lengths accepts BUILD and BUILD000 in either order.
  EXPECT_EQ(first.size() + second.size(), std::string("BUILD").size() + std::string("BUILD000").size());
  EXPECT_NE(first, second);
}

// Hiding d7, the only moved directory, leaves nothing visible in the relocation directory.
TEST_F(RelocateTest, RelocationDirectoryHiddenWhenAllMovedAreHidden) {
  chain("eight", 8);
  pattern_add("d7", LIST_HIDE_ISO);
  scan();
  ASSERT_NE(relocation_dir, nullptr);
  hide_empty_relocation_dir();
  EXPECT_TRUE(relocation_dir->tree_flags & DF_HIDE_ISO);
  EXPECT_TRUE(relocation_dir->own_entry->entry_flags & EF_HIDE_ISO);
  // Clearing the pattern keeps it from hiding entries in later tests.
  pattern_list_clear(LIST_HIDE_ISO);
}

}  // namespace
