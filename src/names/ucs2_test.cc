#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "names/charset.h"

namespace {

TEST(GbkTableTest, FilledCellCount) {
  int filled = 0;
  for (int lead = 0; lead < 256; lead++) {
    for (int trail = 0; trail < 256; trail++) filled += gbk_cell(uint8_t(lead), uint8_t(trail)) != 0;
  }
  EXPECT_EQ(filled, 21886);
}

// Each case: lead byte, trail byte, then the cell's value.
void expect_cells(const std::vector<uint32_t>& cases) {
  for (uint32_t c : cases) {
    EXPECT_EQ(gbk_cell(uint8_t(c >> 24), uint8_t(c >> 16)), c & 0xFFFF) << std::hex << (c >> 16);
  }
}

TEST(GbkTableTest, TellingCells) {
  expect_cells({0x8140'4E02, 0xA1A1'3000, 0xA2A1'2170, 0xA3B0'FF10, 0xB0A1'554A, 0xFE40'FA0C, 0xFEFE'0000,
                0x8180'4E90, 0xF7FE'9F44, 0xA1A4'00B7});
}

TEST(GbkTableTest, DifferencesFromCodePage936) {
  expect_cells({0xA1AA'2015, 0xA844'2014, 0xA8BC'E7C7, 0xA8BF'E7C8, 0xA989'E7E7, 0xA995'E7F3, 0xFE50'E815,
                0xFE7E'E843, 0xFE80'E844, 0xFEA0'E864});
}

TEST(GbkTableTest, EmptyCells) {
  // User-defined areas, and pairs outside the table.
  expect_cells({0xAAA1'0000, 0xAFFE'0000, 0xF8A1'0000, 0xFEA1'0000, 0xA140'0000, 0xA7A0'0000, 0x8040'0000,
                0xFF40'0000, 0xB03F'0000, 0xB000'0000, 0x0000'0000, 0xFFFF'0000});
  for (int lead = 0x81; lead <= 0xFE; lead++) {
    EXPECT_EQ(gbk_cell(uint8_t(lead), 0x7F), 0) << lead;
    EXPECT_EQ(gbk_cell(uint8_t(lead), 0xFF), 0) << lead;
  }
}

class Ucs2Test : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings;
    register_builtin_charsets();
  }
  void TearDown() override { mutable_settings() = saved_; }

  // The UCS-2 form of text in out_length bytes, as 16-bit values (a last odd
  // byte as a value of its own).
  static std::vector<int> convert(const std::string& text, const char* set, bool gbk, int out_length) {
    std::vector<uint8_t> out(out_length + 4, 0xEE);  // 0xEE: not written
    to_ucs2(out.data(), out_length, text.c_str(), find_charset(set), gbk);
    EXPECT_EQ(out[out_length], 0xEE) << "written past the output length";
    std::vector<int> values;
    for (int i = 0; i + 2 <= out_length; i += 2) values.push_back(out[i] << 8 | out[i + 1]);
    if (out_length % 2 == 1) values.push_back(out[out_length - 1]);
    return values;
  }
  static std::vector<int> convert(const std::string& text, const char* set, bool gbk) {
    return convert(text, set, gbk, ucs2_length(text.c_str(), gbk));
  }

  settings_t saved_;
};

TEST_F(Ucs2Test, Length) {
  struct length_case {
    std::string text;
    bool gbk;
    int limit;
    int expected;
  };
  const length_case cases[] = {
      {"", false, 64, 0},
      {"abc", false, 64, 6},
      {std::string(100, 'x'), false, 64, 128},
      {std::string(100, 'x'), false, 103, 200},
      {std::string(300, 'x'), false, 255, 510},
      {"abcdef", false, 3, 6},
      {"\xB0\xA1x", true, 64, 4},   // one pair and one byte
      {"\xB0\xA1x", false, 64, 6},  // three bytes without GBK
      {"\xB0\x7F", true, 64, 4},    // column 0x7F: no pair
      {"\xB0\x3F", true, 64, 4},    // trail below 0x40
      {"x\xB0", true, 64, 4},       // lead byte at the end
      {"\xAA\xA1", true, 64, 4},    // empty user-defined cell
      {"\xB0\xA1\xB0\xA1\xB0\xA1", true, 2, 4},
  };
  for (const length_case& c : cases) {
    mutable_settings().joliet_name_limit = c.limit;
    EXPECT_EQ(ucs2_length(c.text.c_str(), c.gbk), c.expected) << c.text << " limit " << c.limit;
  }
}

TEST_F(Ucs2Test, SingleBytes) {
  struct ucs2_case {
    std::string text;
    const char* set;
    std::vector<int> expected;
  };
  const ucs2_case cases[] = {
      {"aZ9.", "iso8859-1", {0x61, 0x5A, 0x39, 0x2E}},
      {"\xE9\xFF", "iso8859-1", {0xE9, 0xFF}},
      {"\x80\xE0", "cp437", {0xC7, 0x3B1}},
      {"\xA1\xC1", "iso8859-7", {0x2BD, 0x391}},
      {"*/:;?\\", "iso8859-1", {0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F}},
      {"z\x01\x1F\x7Fz", "iso8859-1", {0x7A, 0x5F, 0x5F, 0x5F, 0x7A}},
      {"\x85\x9F", "iso8859-1", {0x5F, 0x5F}},  // unmapped
      {"\xA4", "iso8859-7", {0x5F}},            // unmapped by correction
      {"\x05", "cp10000", {0x5F}},              // unmapped in the Macintosh sets
      {"\xB0\xA1", "iso8859-1", {0xB0, 0xA1}},  // no GBK decoding asked for
  };
  for (const ucs2_case& c : cases) EXPECT_EQ(convert(c.text, c.set, false), c.expected) << c.text;
}

TEST_F(Ucs2Test, GbkPairs) {
  struct ucs2_case {
    std::string text;
    std::vector<int> expected;
  };
  const ucs2_case cases[] = {
      {"\xB0\xA1", {0x554A}},
      {"z\xB0\xA1z", {0x7A, 0x554A, 0x7A}},
      {"\x81\x40\xA3\xB0", {0x4E02, 0xFF10}},
      {"\xB0\x7F", {0xB0, 0x5F}},  // lead byte then 0x7F: two single bytes
      {"\xB0!", {0xB0, 0x21}},     // lead byte then a byte below 0x40
      {"x\xB0", {0x78, 0xB0}},     // lead byte at the end
      {"\xAA\xA1", {0xAA, 0xA1}},  // empty user-defined cell
      {"\x81\x2F", {0x5F, 0x5F}},  // unmapped lead byte, then a forbidden "/"
      {"\xB0\xA1\xB0", {0x554A, 0xB0}},
  };
  for (const ucs2_case& c : cases) {
    EXPECT_EQ(convert(c.text, "iso8859-1", true), c.expected) << c.text;
  }
}

TEST_F(Ucs2Test, OutputLengthRules) {
  // An odd length ends with a zero byte; the bytes before it are whole characters.
  EXPECT_EQ(convert("abc", "iso8859-1", false, 5), (std::vector<int>{0x61, 0x62, 0}));
  EXPECT_EQ(convert("abc", "iso8859-1", false, 1), std::vector<int>{0});
  // A longer output than the text ends in U+0000 without reading past the text.
  EXPECT_EQ(convert("ab", "iso8859-1", false, 8), (std::vector<int>{0x61, 0x62, 0, 0}));
  EXPECT_EQ(convert("\xB0", "iso8859-1", true, 6), (std::vector<int>{0xB0, 0, 0}));
  // A shorter one cuts the name, a GBK pair counting as one character.
  EXPECT_EQ(convert("\xB0\xA1xyz", "iso8859-1", true, 4), (std::vector<int>{0x554A, 0x78}));
  EXPECT_EQ(convert("abc", "iso8859-1", false, 0), std::vector<int>{});
}

TEST_F(Ucs2Test, LengthLimitCutsTheConversion) {
  mutable_settings().joliet_name_limit = 64;
  std::string name(70, 'n');
  std::vector<int> values = convert(name, "iso8859-1", false);
  EXPECT_EQ(values.size(), 64u);
  EXPECT_EQ(values.back(), 'n');
}

}  // namespace
