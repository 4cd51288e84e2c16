/*
 * Checks that a Rock Ridge area gets a ZF entry only for a regular file whose head matches, and
 * only with transparent compression on. Also checks that exactly the head's length is enough, and
 * that heads and link targets are read through the_run.fs.
 */
#include "rock/zisofs.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "rock/rock_test_util.h"
#include "rock/symlink.h"
#include "rock/temp_dir.h"
#include "run/run_state.h"
#include "run/source_fs.h"

namespace {

using namespace rock_test;
using bytes = std::vector<uint8_t>;

// As the tests check, bytes 8 to 11 hold the size 0x12345 little-endian and bytes 12 and 13 hold 4
// and 15; the two bytes after the first 16 are extra, so a longer file also matches.
const bytes kCompressedHead = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07, 0x45,
                               0x23, 0x01, 0x00, 4,    15,   0,    0,    0xAA, 0xBB};

class Zisofs : public RockTest {
 protected:
  // The stream is a temporary, so the data is flushed and closed before the path is returned.
  std::string write_file(const std::string& name, const bytes& content) {
    std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), content.size());
    return path;
  }
  // The ZF entries of a regular file's area.
  std::vector<susp_entry> zf_of(const std::string& path, mode_t mode = S_IFREG | 0644) {
    image_entry entry;
    struct stat st = make_status(mode);
    // The same status stands for both the lstat and the stat of the file.
    generate_rr_area(path.c_str(), "f", &entry, &st, &st, 0);
    // Keeps byte 4 of the area so a test can check that ZF changes no flag there.
    rr_flags_ = entry.rr_area[4];
    return entries_named(walk_area(entry), "ZF");
  }
  // Each test gets its own directory, which is removed when the fixture ends.
  temp_dir dir_;
  uint8_t rr_flags_ = 0;
};

TEST_F(Zisofs, CompressedFileGetsZf) {
  mutable_settings().transparent_compression = true;
  auto zf = zf_of(write_file("z", kCompressedHead));
  ASSERT_EQ(zf.size(), 1u);
  // The size 0x12345 appears twice: little-endian (45 23 01 00), then big-endian (00 01 23 45).
  // The 4 and 15 from the head come just before.
  EXPECT_EQ(zf[0].bytes, (bytes{'Z', 'F', 16, 1, 'p', 'z', 4, 15, 0x45, 0x23, 0x01, 0, 0, 0x01, 0x23, 0x45}));
  EXPECT_EQ(rr_flags_, 0x89);  // ZF sets no flag of its own
}

TEST_F(Zisofs, NoZfCases) {
  bytes plain = kCompressedHead;
  // Changing one byte inside the magic is enough to make the file plain.
  plain[7] = 0x08;
  // Fifteen bytes, one short of a full head.
  bytes short_head(kCompressedHead.begin(), kCompressedHead.begin() + 15);
  mutable_settings().transparent_compression = true;
  EXPECT_TRUE(zf_of(write_file("plain", plain)).empty());
  EXPECT_TRUE(zf_of(write_file("short", short_head)).empty());
  EXPECT_TRUE(zf_of(dir_.file("missing")).empty());
  // The content matches, but a directory mode still gets no ZF.
  EXPECT_TRUE(zf_of(write_file("dir-mode", kCompressedHead), S_IFDIR | 0755).empty());
  mutable_settings().transparent_compression = false;
  EXPECT_TRUE(zf_of(write_file("off", kCompressedHead)).empty());
}

TEST(ZisofsHeader, ExactlySixteenBytesAreEnough) {
  temp_dir dir;
  std::string path = dir.file("z16");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kCompressedHead.data()), 16);
  zisofs_header header{};
  ASSERT_TRUE(read_zisofs_header(path.c_str(), &header));
  EXPECT_EQ(header.header_size, 4);
  EXPECT_EQ(header.block_log, 15);
  EXPECT_EQ(header.uncompressed_size, 0x12345u);
  // An empty path fails before anything is opened.
  EXPECT_FALSE(read_zisofs_header("", &header));
}

// A file system where "/virtual/..." names exist only for the program: link
// targets and compressed files are read through the run's file system.
class virtual_fs : public posix_source_fs {
 public:
  int open(int dir_fd, const char* path, int flags) override {
    // Only this one name is redirected to the real file; all others pass through unchanged.
    if (std::string(path) == "/virtual/z") return posix_source_fs::open(dir_fd, real_file.c_str(), flags);
    return posix_source_fs::open(dir_fd, path, flags);
  }
  ssize_t readlink(int dir_fd, const char* path, char* buffer, size_t size) override {
    if (std::string(path) != "/virtual/l") return posix_source_fs::readlink(dir_fd, path, buffer, size);
    std::string target = "only/in/the/fake";
    // Like readlinkat, the copy is cut to the buffer size and gets no terminating NUL.
    size_t n = std::min(size, target.size());
    target.copy(buffer, n);
    return ssize_t(n);
  }
  std::string real_file;
};

TEST(SourceFs, LinkTargetsAndCompressedHeadersComeFromTheRunsFileSystem) {
  temp_dir dir;
  virtual_fs fs;
  fs.real_file = dir.file("z");
  std::ofstream(fs.real_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(kCompressedHead.data()), std::streamsize(kCompressedHead.size()));
  reset_run();
  // The fake lives on this test's stack, so the run must drop it (the reset below) before the test
  // returns.
  the_run.fs = &fs;
  zisofs_header header{};
  EXPECT_TRUE(read_zisofs_header("/virtual/z", &header));
  EXPECT_EQ(header.uncompressed_size, 0x12345u);
  EXPECT_EQ(read_link_target("/virtual/l"), "only/in/the/fake");
  reset_run();
  // After the reset the platform file system is used, and there "/virtual/z" does not exist.
  EXPECT_FALSE(read_zisofs_header("/virtual/z", &header));
  EXPECT_EQ(read_link_target("/virtual/l"), "");
}

}  // namespace
