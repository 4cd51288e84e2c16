#include "tree/moved_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "tree/test_support.h"
#include "tree/tree.h"

namespace {

// The root holds a placeholder of this run's relocation (in rr_moved), one
// carried over from a previous session whose relocation directory had
// another name (its moved copy in that old directory), and a plain file.
TEST(MovedCopy, PlaceholdersOfThisRunAndOfAPreviousSession) {
  reset_run_state();
  image_dir root, moved_here, old_moved_here;
  image_entry placeholder, old_placeholder, plain, copy, old_copy;
  root.parent = &root;
  root.first_child = &moved_here;
  moved_here.parent = &root;
  moved_here.next_sibling = &old_moved_here;
  old_moved_here.parent = &root;
  root.entries = &placeholder;
  placeholder.next = &old_placeholder;
  old_placeholder.next = &plain;
  placeholder.entry_flags = EF_RELOCATED;
  moved_here.entries = &copy;
  copy.side_record().placeholder = &placeholder;
  old_moved_here.entries = &old_copy;
  old_copy.side_record().placeholder = &old_placeholder;
  image_root = &root;
  relocation_dir = &moved_here;

  struct row {
    const image_entry* entry;
    const image_entry* moved;
    bool placeholder;
  } rows[] = {{&placeholder, &copy, true}, {&old_placeholder, &old_copy, true}, {&plain, nullptr, false},
              {&copy, nullptr, false}};
  for (const row& r : rows) {
    EXPECT_EQ(moved_copy_of(r.entry), r.moved);
    EXPECT_EQ(is_relocation_placeholder(r.entry), r.placeholder);
  }
  EXPECT_TRUE(is_relocation_directory(&moved_here));
  EXPECT_TRUE(is_relocation_directory(&old_moved_here));
  EXPECT_FALSE(is_relocation_directory(&root));
  EXPECT_EQ(relocation_directories(), (std::vector<image_dir*>{&moved_here, &old_moved_here}));

  // A placeholder of this run whose copy is gone is still one (the writers
  // then stop with "Unable to locate relocated directory").
  copy.side_record().placeholder = nullptr;
  forget_moved_copies();
  EXPECT_EQ(moved_copy_of(&placeholder), nullptr);
  EXPECT_TRUE(is_relocation_placeholder(&placeholder));

  image_root = nullptr;
  relocation_dir = nullptr;
  forget_moved_copies();
}

}  // namespace
