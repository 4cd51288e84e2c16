/*
 * Runs read_tree_file and read_input_file against a temporary tree and checks the status each case
 * yields: a limited read, a file renamed over the scanned one, a symbolic link with and without
 * following, a FIFO, a missing path and a directory.
 */
#include "boot/boot_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tree/test_support.h"

namespace {

struct identity {
  uint64_t dev, ino;
};

// Uses lstat, not stat, so a link's own device and inode are what get recorded.
identity identity_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(lstat(path.c_str(), &status), 0);
  return {uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

TEST(BootFileTest, ReadsOnlyTheFileTheScanSaw) {
  temp_tree tree;
  std::ofstream(tree.path("boot.img")) << "0123456789";
  std::ofstream(tree.path("other.img")) << "other";
  identity boot = identity_of(tree.path("boot.img"));

  boot_file_read got = read_tree_file(tree.path("boot.img"), boot.dev, boot.ino, false, 4);
  EXPECT_EQ(got.status, boot_file_read::ok);
  EXPECT_EQ(got.data, "0123");
  EXPECT_EQ(got.file_size, 10u);

  // Replaced by another file (renamed over it) after the scan.
  ASSERT_EQ(rename(tree.path("other.img").c_str(), tree.path("boot.img").c_str()), 0);
  // After the rename the path names other.img's inode, so the recorded identity no longer matches.
  EXPECT_EQ(read_tree_file(tree.path("boot.img"), boot.dev, boot.ino, false, 4).status,
            boot_file_read::identity_changed);

  // A link swapped in is not followed when the scan did not follow links.
  identity now = identity_of(tree.path("boot.img"));
  ASSERT_EQ(symlink("boot.img", tree.path("link.img").c_str()), 0);
  EXPECT_EQ(read_tree_file(tree.path("link.img"), now.dev, now.ino, false, 4).status,
            boot_file_read::not_regular);
  // When following links, link.img resolves to boot.img, whose identity was taken after the
  // rename, so the read succeeds.
  EXPECT_EQ(read_tree_file(tree.path("link.img"), now.dev, now.ino, true, 4).status, boot_file_read::ok);

  // A FIFO opens without waiting for a writer and is refused.
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
  identity fifo = identity_of(tree.path("fifo"));
  // The non-blocking open returns at once here instead of waiting for a writer, and S_ISREG then
  // refuses the FIFO.
  EXPECT_EQ(read_tree_file(tree.path("fifo"), fifo.dev, fifo.ino, false, 4).status, boot_file_read::not_regular);
  EXPECT_EQ(read_input_file(tree.path("fifo"), 4).status, boot_file_read::not_regular);

  boot_file_read missing = read_input_file(tree.path("missing"), 4);
  EXPECT_EQ(missing.status, boot_file_read::open_failed);
  EXPECT_EQ(missing.error, ENOENT);
  // A directory opens read-only but fails the S_ISREG check.
  EXPECT_EQ(read_input_file(tree.root(), 4).status, boot_file_read::not_regular);
}

}  // namespace
