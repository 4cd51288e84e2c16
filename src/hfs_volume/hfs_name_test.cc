#include "hfs_volume/hfs_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hfs_volume {
namespace {

// Names fill several blocks of the store; every copy keeps reading its own
// text, whatever was assigned since, and an empty name is empty.
TEST(HfsName, TextLastsAcrossCopiesAndStoreBlocks) {
  std::vector<hfs_name> names(30000);
  for (size_t i = 0; i < names.size(); i++) names[i] = "name " + std::to_string(i);
  std::vector<hfs_name> copies = names;
  for (size_t i = 0; i < names.size(); i++) names[i] = std::string(31, char('a' + i % 26));
  for (size_t i = 0; i < copies.size(); i++) {
    std::string expected = "name " + std::to_string(i);
    ASSERT_EQ(copies[i], expected) << i;
    ASSERT_EQ(std::string(copies[i].c_str()), expected) << i;
  }
  EXPECT_EQ(names[3], std::string(31, 'd'));
  hfs_name none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(std::string(none.c_str()), "");
}

// A name longer than any HFS name is kept cut to 255 bytes: still too long
// for the volume, which refuses it by its length.
TEST(HfsName, OverlongNameStaysTooLong) {
  hfs_name name;
  name = std::string(300, 'x');
  EXPECT_EQ(name.size(), hfs_name::kMaxKept);
  EXPECT_GT(name.size(), 31u);
}

}  // namespace
}  // namespace hfs_volume
