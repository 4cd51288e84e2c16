#include "dedup/share.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dedup/file_digest.h"
#include "run/extension_points.h"
#include "writer/flat_tree_test_util.h"
#include "iso9660/bytes.h"

namespace {

// A flat directory of source files, placed by file placement as the
// program does it.
struct placed_tree : flat_source_tree {
  placed_tree() : flat_source_tree(100) {
    mutable_settings().optimize = true;
    digest_count = 0;
  }
  ~placed_tree() {
    dedup_end();
    digest_count = 0;
  }

  /// Joins sharing and places the files; returns what went to standard error.
  std::string place() {
    ::testing::internal::CaptureStderr();
    dedup_begin();
    generate_file_layout();
    return ::testing::internal::GetCapturedStderr();
  }
};

uint32_t extent(const image_entry* e) { return get_le32(e->iso_record + dr::kExtent); }
uint32_t length(const image_entry* e) { return get_le32(e->iso_record + dr::kDataLength); }

TEST(ShareIdenticalContent, LaterCopiesPointAtTheFirstHolder) {
  placed_tree t;
  const std::string x(5000, 'x');
  std::string y = x;
  y[4999] = 'y';  // same size, other content
  image_entry* a = t.file("a", x);
  image_entry* b = t.file("b", x);
  image_entry* c = t.file("c", y);
  image_entry* empty = t.file("empty", "");
  const std::string long_name(80, 'd');  // the path field is cut to 72 characters
  image_entry* d = t.file(long_name, x);
  std::string err = t.place();

  EXPECT_EQ(extent(a), 100u);
  EXPECT_EQ(extent(c), 103u);
  EXPECT_EQ(extent(b), 100u);
  EXPECT_EQ(extent(d), 100u);
  EXPECT_EQ(length(b), 5000u);
  EXPECT_EQ(extent(empty), 106u);  // the end of the layout, as without sharing
  EXPECT_EQ(next_sector, 106u);
  ASSERT_EQ(pending_files.size(), 2u);
  EXPECT_EQ(pending_files[0].entry, a);
  EXPECT_EQ(pending_files[1].entry, c);

  // Four files digested (not the empty one); each progress line overwrites the last.
  std::string path = t.tmp.path("a");
  std::string line = "\r[00001]" + path + std::string(72 - path.size(), ' ');
  EXPECT_EQ(err.rfind("Start duplicate file check, this may take a while.\n"
                      "Scanning the Source files: (using MD5 Technology!)\n" +
                          line,
                      0),
            0u)
      << err;
  std::string cut = "\r[00004]" + t.tmp.path(long_name).substr(0, 72);
  EXPECT_EQ(err.substr(err.size() - cut.size() - 1), cut + "\n");
  EXPECT_EQ(err.find("[00005]"), std::string::npos);
  EXPECT_EQ(err.back(), '\n');
}

void all_md5_equal(content_digests& digests) { digests.md5_hex = std::string(32, '0'); }

TEST(ShareIdenticalContent, EqualMd5ButOtherContentStaysSeparate) {
  placed_tree t;
  run_hooks.seams.digest = all_md5_equal;
  image_entry* a = t.file("a", "first content");
  image_entry* b = t.file("b", "other content");
  image_entry* c = t.file("c", "first content");
  t.place();
  run_hooks.seams.digest = nullptr;
  EXPECT_EQ(extent(a), 100u);
  EXPECT_EQ(extent(b), 101u);  // the collision does not cost b its data
  EXPECT_EQ(extent(c), 100u);
  EXPECT_EQ(pending_files.size(), 2u);
}

TEST(ShareIdenticalContent, UnreadableFileIsNamedOnStandardErrorAndPlaced) {
  placed_tree t;
  image_entry* a = t.file("a", "same");
  image_entry* gone = t.file("gone", "same");
  image_entry* gone_unique = t.file("gone-unique", "a size of its own");  // needs no digest, still opened
  std::remove(t.tmp.path("gone").c_str());
  std::remove(t.tmp.path("gone-unique").c_str());
  ::testing::internal::CaptureStdout();
  std::string err = t.place();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find(t.tmp.path("gone") + " can't be opened\n"), std::string::npos);
  EXPECT_NE(err.find(t.tmp.path("gone-unique") + " can't be opened\n"), std::string::npos);
  EXPECT_EQ(err.find("[00002]"), std::string::npos);  // neither is counted
  EXPECT_EQ(extent(a), 100u);
  EXPECT_EQ(extent(gone), 101u);
  EXPECT_EQ(extent(gone_unique), 102u);
}

int g_digested = 0;
void count_and_equal_md5(content_digests& digests) {
  g_digested++;
  digests.md5_hex = std::string(32, '0');
}

// The content key starts with the size, so a file whose size no other file
// has is never read for digests (here every MD5 is made equal, so a digest
// read would show); it is still counted in the progress and keeps its data.
TEST(ShareIdenticalContent, FileOfUniqueSizeIsNotDigestedAndKeepsItsData) {
  placed_tree t;
  g_digested = 0;
  run_hooks.seams.digest = count_and_equal_md5;
  image_entry* a = t.file("a", "aaaaa");
  image_entry* unique = t.file("unique", "aaaaaaa");
  image_entry* b = t.file("b", "bbbbb");
  image_entry* c = t.file("c", "aaaaa");
  image_entry* unique2 = t.file("unique2", std::string(3000, 'a'));
  std::string err = t.place();
  run_hooks.seams.digest = nullptr;
  EXPECT_EQ(g_digested, 3);  // a, b, c
  EXPECT_EQ(extent(a), 100u);
  EXPECT_EQ(extent(unique), 101u);
  EXPECT_EQ(extent(b), 102u);
  EXPECT_EQ(extent(c), 100u);
  EXPECT_EQ(extent(unique2), 103u);
  EXPECT_EQ(next_sector, 105u);
  EXPECT_NE(err.find("\r[00005]" + t.tmp.path("unique2")), std::string::npos) << err;
}

// A file the walk ahead did not expect is digested when placement reaches
// it: the second name of a file whose first name shared another file's data
// is not in the inode table and comes to the content finder.
TEST(ShareIdenticalContent, SecondNameOfASharingFileFindsTheHolder) {
  placed_tree t;
  image_entry* holder = t.file("holder", "same data");
  image_entry* copy = t.file("copy", "same data");
  image_entry* other = t.file("other", "else data");
  image_entry* copy_link = t.hard_link("copy-link", copy);
  std::string err = t.place();
  EXPECT_EQ(extent(holder), 100u);
  EXPECT_EQ(extent(copy), 100u);
  EXPECT_EQ(extent(other), 101u);
  EXPECT_EQ(extent(copy_link), 100u);
  EXPECT_NE(err.find("\r[00004]" + t.tmp.path("copy-link")), std::string::npos) << err;
}

TEST(ShareIdenticalContent, SortedPlacementMovesSharersWithTheirHolder) {
  placed_tree t;
  mutable_settings().sort_weights = true;
  image_entry* light = t.file("light", "light data");
  image_entry* heavy = t.file("heavy", "heavy data");
  image_entry* copy = t.file("copy", "heavy data");
  heavy->sort_weight = 10;
  t.place();
  EXPECT_EQ(extent(heavy), 100u);
  EXPECT_EQ(extent(light), 101u);
  EXPECT_EQ(extent(copy), 100u);
  EXPECT_EQ(copy->start_sector, 100u);
}

TEST(ShareIdenticalContent, WeightOfACopyMovesTheSharedData) {
  placed_tree t;
  mutable_settings().sort_weights = true;
  image_entry* holder = t.file("holder", "shared data");
  image_entry* light = t.file("light", "light data");
  image_entry* copy = t.file("copy", "shared data");
  copy->sort_weight = 10;
  t.place();
  EXPECT_EQ(extent(holder), 100u);
  EXPECT_EQ(extent(copy), 100u);
  EXPECT_EQ(extent(light), 101u);
}

}  // namespace
