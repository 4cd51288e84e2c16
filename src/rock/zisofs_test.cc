#include "rock/zisofs.h"

#include <fstream>
#include <string>
#include <vector>

#include "rock/rock_test_util.h"
#include "rock/temp_dir.h"

namespace {

using namespace rock_test;
using bytes = std::vector<uint8_t>;

const bytes kCompressedHead = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07, 0x45,
                               0x23, 0x01, 0x00, 4,    15,   0,    0,    0xAA, 0xBB};

class Zisofs : public RockTest {
 protected:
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
    generate_rr_area(path.c_str(), "f", &entry, &st, &st, 0);
    rr_flags_ = entry.rr_area[4];
    return entries_named(walk_area(entry), "ZF");
  }
  temp_dir dir_;
  uint8_t rr_flags_ = 0;
};

TEST_F(Zisofs, CompressedFileGetsZf) {
  mutable_settings().transparent_compression = true;
  auto zf = zf_of(write_file("z", kCompressedHead));
  ASSERT_EQ(zf.size(), 1u);
  EXPECT_EQ(zf[0].bytes, (bytes{'Z', 'F', 16, 1, 'p', 'z', 4, 15, 0x45, 0x23, 0x01, 0, 0, 0x01, 0x23, 0x45}));
  EXPECT_EQ(rr_flags_, 0x89);  // ZF sets no flag of its own
}

TEST_F(Zisofs, NoZfCases) {
  bytes plain = kCompressedHead;
  plain[7] = 0x08;
  bytes short_head(kCompressedHead.begin(), kCompressedHead.begin() + 15);
  mutable_settings().transparent_compression = true;
  EXPECT_TRUE(zf_of(write_file("plain", plain)).empty());
  EXPECT_TRUE(zf_of(write_file("short", short_head)).empty());
  EXPECT_TRUE(zf_of(dir_.file("missing")).empty());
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
  EXPECT_FALSE(read_zisofs_header("", &header));
}

}  // namespace
