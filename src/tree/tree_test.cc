#include "tree/tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "rock/rock.h"
#include "rock/rr_budget.h"
#include "tree/test_support.h"
#include "tree/walk.h"
#include "iso9660/bytes.h"

namespace {

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    root_template = image_entry();
    find_or_make_dir(nullptr, "", &root_template, true);
  }
  image_entry root_template;
};

TEST_F(TreeTest, RootIsItsOwnParentAndChildrenAppend) {
  EXPECT_EQ(image_root->parent, image_root);
  EXPECT_EQ(image_root->depth, 0u);
  image_dir* a = find_or_make_dir(image_root, "a", nullptr, true);
  image_dir* b = find_or_make_dir(image_root, "b", nullptr, true);
  EXPECT_EQ(a->depth, 1u);
  EXPECT_EQ(image_root->first_child, a);
  EXPECT_EQ(a->next_sibling, b);
  // A made directory has its "." and ".." records at once, and no entries;
  // its entry heads the parent.
  EXPECT_EQ(a->tree_flags & (DF_HAS_DOT | DF_HAS_DOTDOT), DF_HAS_DOT | DF_HAS_DOTDOT);
  EXPECT_EQ(a->dot.iso_record[dr::kName], 0);
  EXPECT_EQ(a->dotdot.iso_record[dr::kName], 1);
  EXPECT_EQ(a->entries, nullptr);
  EXPECT_EQ(image_root->entries->source_name, "b");
  EXPECT_EQ(std::string(a->own_entry->iso_name()), "A");
  EXPECT_EQ(a->own_entry->naming_priority, kPriorityGenerated);
}

TEST_F(TreeTest, ReuseReturnsTheExistingChild) {
  image_dir* a = find_or_make_dir(image_root, "x/a", nullptr, true);
  image_entry* head = image_root->entries;
  EXPECT_EQ(find_or_make_dir(image_root, "y/a", nullptr, true), a);
  EXPECT_EQ(image_root->entries, head);
}

// After the lookup indexes are dropped, lookups and new children answer as
// before: the first child of a name, the newest entry of a name, the path of
// a directory kept once (in its entry), and a directory made afterwards
// found beside the earlier ones.
TEST_F(TreeTest, LookupsAfterTheIndexesAreDropped) {
  std::vector<image_dir*> made;
  for (int i = 0; i < 40; i++) {
    made.push_back(find_or_make_dir(image_root, ("src/d" + std::to_string(i)).c_str(), nullptr, true));
  }
  auto every_entry_found = [&made] {
    for (int i = 0; i < 40; i++) {
      if (find_entry_by_name(image_root, "d" + std::to_string(i)) != made[i]->own_entry) return false;
    }
    return true;
  };
  ASSERT_TRUE(every_entry_found());
  ASSERT_NE(image_root->side, nullptr);
  drop_lookup_indexes(image_root);
  EXPECT_EQ(image_root->side, nullptr);  // nothing else was in it
  EXPECT_EQ(whole_name_of(*made[7]), "src/d7");
  EXPECT_EQ(made[7]->own_entry->whole_name, "src/d7");
  EXPECT_EQ(find_child_by_name(image_root, "d7"), made[7]);
  image_dir* late = find_or_make_dir(image_root, "src/late", nullptr, true);
  EXPECT_EQ(find_child_by_name(image_root, "d39"), made[39]);
  EXPECT_EQ(find_child_by_name(image_root, "late"), late);
  EXPECT_EQ(find_or_make_dir(image_root, "other/d3", nullptr, true), made[3]);
  EXPECT_TRUE(every_entry_found());
  EXPECT_EQ(find_entry_by_name(image_root, "late"), late->own_entry);
}

TEST_F(TreeTest, TooDeepIsFatal) {
  image_dir* dir = image_root;
  for (int i = 0; i < 7; i++) dir = find_or_make_dir(dir, ("d" + std::to_string(i)).c_str(), nullptr, true);
  EXPECT_EQ(dir->depth, 7u);
  EXPECT_EXIT(find_or_make_dir(dir, "deep", nullptr, true), ::testing::ExitedWithCode(255),
              ": Directories too deep for 'deep' \\(7\\) max is 6.\n$");
}

TEST_F(TreeTest, SearchTreeFileBySourceNames) {
  image_dir* boot = find_or_make_dir(image_root, "boot", nullptr, true);
  auto* img = new image_entry;
  img->source_name = "boot.img";
  img->next = boot->entries;
  boot->entries = img;
  EXPECT_EQ(search_tree_file(image_root, "boot/boot.img"), img);
  EXPECT_EQ(search_tree_file(image_root, "boot/BOOT.IMG"), nullptr);
  EXPECT_EQ(search_tree_file(image_root, "none/boot.img"), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(search_tree_file(image_root, "/boot/boot.img"), img);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "call to search_tree_file with an absolute path, stripping\n"
            "initial path separator. Hope this was intended...\n");
}

TEST_F(TreeTest, RemoveEmptyDirChecks) {
  image_dir* a = find_or_make_dir(image_root, "a", nullptr, true);
  new_generated_file_entry("f", a, 0);
  EXPECT_EXIT(remove_empty_dir(image_root, a), ::testing::ExitedWithCode(255),
              "Unable to delete non-empty directory\n");
  a->entries = nullptr;
  remove_empty_dir(image_root, a);
  EXPECT_EQ(image_root->first_child, nullptr);
}

TEST(FileTypeName, Words) {
  EXPECT_STREQ(file_type_name(S_IFIFO), "fifo");
  EXPECT_STREQ(file_type_name(S_IFCHR), "chr");
  EXPECT_STREQ(file_type_name(S_IFDIR), "dir");
  EXPECT_STREQ(file_type_name(S_IFBLK), "blk");
  EXPECT_STREQ(file_type_name(S_IFREG), "regular file");
  EXPECT_STREQ(file_type_name(S_IFLNK), "symlink");
  EXPECT_STREQ(file_type_name(S_IFSOCK), "socket");
  EXPECT_STREQ(file_type_name(0), "unallocated");
  EXPECT_STREQ(file_type_name(0xE000), "octal '160000'");
}


// A directory made for a graft point below the root (whose whole name is
// empty) gets a ".." that describes a directory, not a status of no type.
TEST_F(TreeTest, MadeDirectoryDotDotIsADirectory) {
  mutable_settings().rock_ridge = true;
  mutable_settings().new_dir_mode = 0555;
  image_dir* made = find_or_make_dir(image_root, "a", nullptr, true);
  dot_record& dotdot = made->dotdot;
  ASSERT_EQ(dotdot.iso_record[dr::kName], 1);
  uint8_t* px = find_susp_entry(dotdot.rr_area.get(), dotdot.rr_area_size, "PX");
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(get_le32(px + rrip::px::kMode), uint32_t(S_IFDIR | 0555));
  mutable_settings().rock_ridge = false;
}

// The walk keeps no frame per level: a chain far deeper than any stack is
// walked, and a small tree is visited in the order of a recursive pre-order.
TEST(WalkDirs, DeepChainAndPreOrder) {
  constexpr size_t kDepth = 1000000;
  std::vector<image_dir> chain(kDepth);
  chain[0].parent = &chain[0];
  for (size_t i = 1; i < kDepth; i++) {
    chain[i].parent = &chain[i - 1];
    chain[i - 1].first_child = &chain[i];
  }
  size_t visited = 0;
  EXPECT_TRUE(walk_dirs(&chain[0], [&visited](image_dir*) {
    visited++;
    return walk_step::descend;
  }));
  EXPECT_EQ(visited, kDepth);

  // root: a (a1, a2 (x)), b (skipped below), c
  image_dir root, a, a1, a2, x, b, b1, c;
  root.parent = &root;
  root.first_child = &a;
  a.next_sibling = &b;
  b.next_sibling = &c;
  a.first_child = &a1;
  a1.next_sibling = &a2;
  a2.first_child = &x;
  b.first_child = &b1;
  for (image_dir* d : {&a, &b, &c}) d->parent = &root;
  a1.parent = a2.parent = &a;
  x.parent = &a2;
  b1.parent = &b;
  std::vector<image_dir*> order;
  walk_dirs(&root, [&](image_dir* d) {
    order.push_back(d);
    return d == &b ? walk_step::skip_children : walk_step::descend;
  });
  EXPECT_EQ(order, (std::vector<image_dir*>{&root, &a, &a1, &a2, &x, &b, &c}));
  order.clear();
  EXPECT_FALSE(walk_dirs(&root, [&](image_dir* d) {
    order.push_back(d);
    return d == &a2 ? walk_step::stop : walk_step::descend;
  }));
  EXPECT_EQ(order.size(), 4u);
}

}  // namespace
