#include "hfs_volume/hfs_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hfs_volume::compare_catalog_keys;
using hfs_volume::compare_names;

int sign(int v) { return (v > 0) - (v < 0); }

// Case folds, diacritical marks count (an accented letter right after its
// base letter), the non-breaking space is a space, a prefix sorts first.
TEST(HfsOrder, NamesCompareAsTheMacintoshDoes) {
  struct {
    std::string a, b;
    int order;
  } cases[] = {
      {"abc", "ABC", 0},
      {"Read Me", "read me", 0},
      {"a", "b", -1},
      {"Z", "a", 1},
      {"e", "\x8E", -1},         // e before e-acute
      {"\x8E", "f", -1},         // e-acute before f
      {"\x83", "\x8E", 0},       // E-acute is e-acute
      {"\x80", "\x8A", 0},       // A-dieresis is a-dieresis
      {"\x80", "\x88", 1},       // a-dieresis after a-grave
      {"a b", "a\xCA" "b", 0},   // non-breaking space
      {"ab", "abc", -1},
      {"", "a", -1},
      {"x9", "xA", -1},          // digits before letters
      {"\xA7", "sz", 1},        // sharp s is a letter between s and t
      {"\xA7", "t", -1},
      {"s", "\xA7", -1},
      {"_", "a", 1},             // punctuation after Z keeps its code order
      {"\xFF", "\xFE", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_names(c.a, c.b)), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compare_names(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(HfsOrder, EveryAsciiLetterFoldsAndLettersKeepTheirOrder) {
  for (char c = 'A'; c <= 'Z'; c++) {
    EXPECT_EQ(compare_names(std::string(1, c), std::string(1, char(c + 32))), 0) << c;
    if (c < 'Z') {
      EXPECT_LT(compare_names(std::string(1, char(c + 32)), std::string(1, char(c + 1))), 0) << c;
    }
  }
}

TEST(HfsOrder, CatalogKeysCompareTheParentFirst) {
  EXPECT_LT(compare_catalog_keys(2, "zzz", 16, "aaa"), 0);
  EXPECT_GT(compare_catalog_keys(17, "", 16, "zzz"), 0);
  EXPECT_LT(compare_catalog_keys(16, "", 16, "a"), 0);  // a folder's thread comes before its entries
  EXPECT_EQ(compare_catalog_keys(16, "Name", 16, "NAME"), 0);
}

}  // namespace
