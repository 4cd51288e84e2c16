#include "udf/udf_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "names/charset.h"
#include "run/run_state.h"
#include "tree/test_support.h"

namespace {

// A root directory listing one file in its Joliet list, given its UDF
// sectors by the size step of the directory stage.
struct udf_root {
  image_entry root_entry;
  image_dir root;
  image_entry file;
  udf_root() {
    reset_run_state();
    select_charsets();
    root.parent = &root;
    root.own_entry = &root_entry;
    image_root = &root;
    file.source_name = "a.txt";
    root.joliet_entries = &file;
    next_sector = 300;
    udf::directory_stage(nullptr);
  }
};

TEST(UdfDirectoryStage, StoredBytesMeetTheCount) {
  udf_root tree;
  EXPECT_EQ(next_sector, 302u);  // the file entry, then the data (84 bytes)
  EXPECT_EQ(tree.root_entry.udf_entry_sector, 300u);
}

TEST(UdfDirectoryStage, StoredBytesThatDifferFromTheCountFailTheStage) {
  // A name that grows between the two steps: the directory's descriptors
  // no longer take the bytes the size step counted.
  udf_root tree;
  tree.file.source_name = "a much longer name.txt";
  std::FILE* out = std::fopen("/dev/null", "wb");
  udf::directory_stage(out);
  std::fclose(out);
  maybe_fault got = first_stage_fault();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, -1);
  EXPECT_EQ(got->text, "Stage 'UDF directory tree' counted 84 byte(s) for a directory but stored 104.\n");
}

}  // namespace
