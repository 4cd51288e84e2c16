/*
 * Tests the utf-8 character set: its registration, how names become UCS-2 through name_to_ucs2,
 * ucs2_length and to_ucs2, cuts at whole characters, bytes passed through convert_byte, the
 * looks_like_utf8 check and locale parsing. Two tests change process-wide settings or environment
 * variables and put them back at the end.
 */
#include "names/utf8.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "names/charset.h"

namespace {

// Registers the built-in sets before each lookup, so every test can use it without a fixture.
const charset* utf8_set() {
  register_builtin_charsets();
  return find_charset("utf-8");
}

// The limit of 1000 characters is far above any case, so the whole name converts.
std::u16string joliet_form(const std::string& name) {
  return name_to_ucs2(name.c_str(), utf8_set(), false, 1000);
}

TEST(Utf8CharsetTest, RegisteredUnderBothNames) {
  const charset* set = utf8_set();
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->utf8);
  EXPECT_EQ(find_charset("utf8"), set);
  EXPECT_EQ(find_charset("UTF-8"), nullptr);  // names compare exactly
}

TEST(Utf8CharsetTest, WholeSequencesBecomeOneCharacter) {
  struct {
    std::string name;
    std::u16string ucs2;
  } cases[] = {
      {"\xC3\x84rger.txt", u"\u00C4rger.txt"},
      {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", u"\u03A9\u03BC\u03AD\u03B3\u03B1"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", u"\u65E5\u672C\u8A9E.txt"},
      {"\xEF\xBF\xBD", u"\uFFFD"},  // the largest three-byte values stay
      // Beyond the basic plane: one replacement for the whole sequence.
      {"a\xF0\x9F\x98\x80" "b", u"a_b"},
      // Invalid sequences: one replacement per byte that starts none.
      {"\xC3(", u"_("},
      {"x\xE6\x97", u"x__"},          // cut at the end of the name
      {"\xC0\xAF" "a", u"__a"},       // overlong "/"
      {"\xED\xA0\x80", u"___"},       // a surrogate
      {"\xF4\x90\x80\x80", u"____"},  // above U+10FFFF
      {"\x80\xBF", u"__"},            // stray continuation bytes
      // Control codes (C0 and C1) and the characters Joliet forbids.
      {"\xC2\x85" "a\x7F*/:;?\\", u"_a_______"},
      {"\xC2\xA0", u"\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joliet_form(c.name), c.ucs2);
    // Each UCS-2 character takes two bytes, so the length must be twice the size of the converted
    // form, whatever the bytes were.
    EXPECT_EQ(ucs2_length(c.name.c_str(), utf8_set(), false), int(2 * c.ucs2.size()));
  }
}

TEST(Utf8CharsetTest, OnDiscFormIsBigEndianAndCutAtWholeCharacters) {
  settings_t saved = settings;
  // With a limit of 3 characters, the four-character name measures 6 bytes. The 7-byte output
  // holds three big-endian values and a zero for the odd last byte; for example, U+65E5 is written
  // as 0x65, 0xE5.
  mutable_settings().joliet_name_limit = 3;
  const char* name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xF0\x9F\x98\x80";  // 4 characters
  EXPECT_EQ(ucs2_length(name, utf8_set(), false), 6);
  uint8_t out[7];
  to_ucs2(out, 7, name, utf8_set(), false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{0x65, 0xE5, 0x67, 0x2C, 0x8A, 0x9E, 0}));
  // Three 3-byte characters take 9 bytes. Asking for 9 characters stops at the zero byte after 13
  // bytes, which is 3 * 3 + 4.
  EXPECT_EQ(utf8_prefix_bytes(name, 3), 9u);
  EXPECT_EQ(utf8_prefix_bytes(name, 9), 13u);
  // E6 97 followed by "a" is a cut sequence. Both E6 and the stray 97 count as one character each,
  // so two characters take two bytes.
  EXPECT_EQ(utf8_prefix_bytes("\xE6\x97" "ab", 2), 2u);  // invalid bytes count one each
  mutable_settings() = saved;
}

TEST(Utf8CharsetTest, RockRidgeBytesStay) {
  const charset* utf8 = utf8_set();
  const charset* latin1 = find_charset("iso8859-1");
  for (int code : {0x41, 0xC3, 0x84, 0xFF}) {
    // The expectation is that each byte comes out unchanged in both directions between the utf-8
    // set and Latin-1.
    EXPECT_EQ(convert_byte(uint8_t(code), utf8, latin1), code);
    EXPECT_EQ(convert_byte(uint8_t(code), latin1, utf8), code);
  }
}

TEST(Utf8CharsetTest, LooksLikeUtf8) {
  EXPECT_TRUE(looks_like_utf8("\xC3\x84rger"));
  EXPECT_TRUE(looks_like_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(looks_like_utf8("plain"));       // nothing above 0x7F
  EXPECT_FALSE(looks_like_utf8("\xC4rger"));    // Latin-1 "Ä"
  // A valid prefix does not help: the final 0xFF makes the whole name fail.
  EXPECT_FALSE(looks_like_utf8("ok\xC3\x84\xFF"));
}

TEST(Utf8CharsetTest, LocaleCodeset) {
  struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"", "", "en_US.UTF-8", true},      {"", "", "de_DE.utf8", true},  {"", "C.UTF-8@euro", "", true},
      {"C", "en_US.UTF-8", "", false},    {"", "", "C", false},          {"", "", "de_DE.ISO-8859-1", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    setenv("LC_CTYPE", c.lc_ctype, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(locale_is_utf8(), c.utf8) << c.lc_all << "|" << c.lc_ctype << "|" << c.lang;
  }
  // The variables are removed so that later tests do not see the last case's locale.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("LANG");
}

}  // namespace
