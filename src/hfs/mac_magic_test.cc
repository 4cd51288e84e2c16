#include "hfs/mac_magic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MagicLine, ParsedOrSkipped) {
  struct line_case {
    const char* line;
    bool parsed;
    const char* message;
  };
  const line_case cases[] = {
      {"0 string %PDF- CARO PDF \n", true, "CARO PDF"},
      {"0\tbelong\t0xCAFEBABE\tJAVA clas", true, "JAVA clas"},
      {"2 leshort&0xff00 =0x1200 ABCD EFGH", true, "ABCD EFGH"},
      {"0 byte x any", true, "any"},
      {"# comment", false, ""},
      {">4 byte 1 continuation", false, ""},
      {"", false, ""},
      {"0 quad 1 unknown type", false, ""},
      {"zero byte 1 bad offset", false, ""},
      {"-1 byte 1 negative offset", false, ""},
      {"99999999 byte 1 far", false, ""},
      {"0 byte", false, ""},
      {"0 string", false, ""},
      {"0 byte 0xZZ bad number", false, ""},
      {"0 string&0xff abc mask on a string", false, ""},
      {"0 byte --5 two signs", false, ""},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.line);
    magic_test test;
    ASSERT_EQ(parse_magic_line(c.line, test), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(test.message, c.message);
    }
  }
}

TEST(MagicTable, FirstMatchingLineGivesTheText) {
  magic_table table;
  for (const char* line : {"0 string \\x89PNG ogle PNGf", "0 belong 0xCAFEBABE JAVA clas",
                           "4 leshort >1000 big  numb", "4 leshort&0x00ff 7 masked", "6 byte &0x81 bits",
                           "8 string \\101\\102 octal", "0 string !X not X"}) {
    magic_test test;
    ASSERT_TRUE(parse_magic_line(line, test)) << line;
    table.add(test);
  }
  EXPECT_EQ(table.bytes_needed(), 10u);
  auto text = [&](std::vector<uint8_t> data) { return table.match(data.data(), data.size()).value_or("-"); };
  EXPECT_EQ(text({0x89, 'P', 'N', 'G', 0}), "ogle PNGf");
  EXPECT_EQ(text({0xCA, 0xFE, 0xBA, 0xBE}), "JAVA clas");
  EXPECT_EQ(text({'X', 0, 0, 0, 0xE9, 0x03}), "big  numb");  // 1001
  EXPECT_EQ(text({'X', 0, 0, 0, 0x07, 0x00}), "masked");
  EXPECT_EQ(text({'X', 0, 0, 0, 0, 0, 0x81}), "bits");
  EXPECT_EQ(text({'X', 0, 0, 0, 0, 0, 0x80, 0, 'A', 'B'}), "octal");
  EXPECT_EQ(text({'Y'}), "not X");
  EXPECT_EQ(text({'X'}), "-");  // every other test needs bytes beyond the data
  EXPECT_EQ(text({}), "-");
}

TEST(MagicCodes, TwoFourCharacterWords) {
  char creator[4], type[4];
  ASSERT_TRUE(magic_codes("ogle PNGf", creator, type));
  EXPECT_EQ(std::string(creator, 4) + std::string(type, 4), "oglePNGf");
  EXPECT_FALSE(magic_codes("ogle", creator, type));
  EXPECT_FALSE(magic_codes("PNG image data", creator, type));
  EXPECT_FALSE(magic_codes("", creator, type));
}

}  // namespace
