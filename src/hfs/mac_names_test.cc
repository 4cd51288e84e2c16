#include "hfs/mac_names.h"

#include <gtest/gtest.h>

#include <string>

#include "names/charset.h"
#include "run/run_state.h"
#include "settings/settings.h"

namespace {

TEST(MacNames, EscapeValues) {
  struct escape_case {
    const char* text;
    int value;
  };
  for (const escape_case& c : {escape_case{"%41", 0x41}, escape_case{":4a", 0x4A}, escape_case{"%fF", 0xFF},
                               escape_case{"%00", 0}, escape_case{"%4", 0}, escape_case{"%", 0},
                               escape_case{"%G1", 0}, escape_case{"41", 0}, escape_case{"", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hfs_escape_value(c.text), c.value);
  }
}

class UnixToHfs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run();
    mutable_settings() = settings_t{};
    register_builtin_charsets();
    input_set = find_charset("iso8859-1");
    hfs_output_set = find_charset("cp10000");
  }
  void TearDown() override { reset_run(); }
};

TEST_F(UnixToHfs, EscapesCharsetAndTheThirtyOneByteCut) {
  struct name_case {
    std::string unix_name;
    std::string hfs_name;
  };
  const name_case cases[] = {
      {"%41bc", "Abc"},
      {"a:42c", "aBc"},           // ":" escapes as "%" does
      {"100%", "100%"},           // no digits: the byte itself
      {"at 10:h5", "at 10%h5"},        // ":" separates Macintosh path parts
      {"a%3ab", "a%b"},                // also when an escape gives it
      {"%00x", "%00x"},           // a zero byte is no escape
      {"caf\xE9", "caf\x8E"},     // e acute, Latin-1 to Mac Roman
      {std::string(40, 'n'), std::string(31, 'n')},
      {std::string(30, 'n') + "%41%42", std::string(30, 'n') + "A"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.unix_name);
    EXPECT_EQ(unix_to_hfs_name(c.unix_name), c.hfs_name);
  }
}

TEST(MacNames, StoredNames) {
  const uint8_t with_colon[] = {'a', ':', 'b', 0, 'z'};
  EXPECT_EQ(stored_hfs_name(with_colon, sizeof with_colon), "a%b");
  const uint8_t long_name[40] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(stored_hfs_name(long_name, sizeof long_name).size(), kHfsNameMax);
  EXPECT_EQ(stored_hfs_name(long_name, sizeof long_name, 5), "xxxxx");
  EXPECT_EQ(stored_hfs_name(long_name, 3, 64), "xxx");  // never past the bytes given
}

}  // namespace
