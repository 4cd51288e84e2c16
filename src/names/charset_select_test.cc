/*
 * Checks select_charsets end to end: each test writes the four charset names into the global
 * settings through names(), runs the selection, and then either compares the four chosen sets or,
 * in death tests, checks the exit code and the exact text written to standard error. The fixture
 * copies the settings before each test and writes them back afterwards, so names set here do not
 * reach later tests. A mapping file named by path is created as a temporary file, loaded by the
 * selection and removed afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/settings.h"
#include "names/charset.h"

namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The built-in sets as listed: newest registration first.
const char kBuiltinListing[] =
    "cp10081\ncp10079\ncp10029\ncp10007\ncp10006\ncp10000\nkoi8-r\ncp874\ncp869\ncp866\ncp865\ncp864\n"
    "cp863\ncp862\ncp861\ncp860\ncp857\ncp855\ncp852\ncp850\ncp775\ncp737\ncp437\niso8859-15\n"
    "iso8859-14\niso8859-9\niso8859-8\niso8859-7\niso8859-6\niso8859-5\niso8859-4\niso8859-3\n"
    "iso8859-2\niso8859-1\nutf-8\n";
// These are the exact headers report_unknown prints before list_charsets. The death tests expect
// the listing to follow each header directly, with nothing in between.
const char kUnknown[] = "Unknown charset\nKnown charsets are:\n";
const char kUnknownHfs[] = "Unknown HFS charset\nKnown charsets are:\n";

class SelectCharsetsTest : public testing::Test {
 protected:
  // settings is only read through its global name. The copy taken here is written back through
  // mutable_settings() in TearDown, so a test may change any field.
  void SetUp() override { saved_ = settings; }
  void TearDown() override { mutable_settings() = saved_; }

  // Sets all four names at once. An empty string picks that slot's default: iso8859-1 for input,
  // the input set for output, cp10000 for HFS input and the HFS input set for HFS output.
  static void names(const char* input, const char* output, const char* hfs_input, const char* hfs_output) {
    mutable_settings().input_charset = input;
    mutable_settings().output_charset = output;
    mutable_settings().input_hfs_charset = hfs_input;
    mutable_settings().output_hfs_charset = hfs_output;
  }

  settings_t saved_;
};

// One row of the Choices table, with names and expected sets in settings order: input, output, HFS
// input, HFS output.
struct selection {
  const char* names[4];
  const char* expected[4];  // set names, "default" for the identity set
};

TEST_F(SelectCharsetsTest, Choices) {
  // Row three: the empty output takes the input set koi8-r, and the empty HFS output takes the HFS
  // input cp10007. Row five: "mac-roman" is accepted in an HFS slot and finds cp10000 there.
  const selection cases[] = {
      {{"", "", "", ""}, {"iso8859-1", "iso8859-1", "cp10000", "cp10000"}},
      {{"cp437", "iso8859-1", "", ""}, {"cp437", "iso8859-1", "cp10000", "cp10000"}},
      {{"koi8-r", "", "cp10007", ""}, {"koi8-r", "koi8-r", "cp10007", "cp10007"}},
      {{"default", "default", "default", "default"}, {"default", "default", "default", "default"}},
      {{"default", "", "mac-roman", "default"}, {"default", "default", "cp10000", "default"}},
      {{"", "cp850", "cp10029", "mac-roman"}, {"iso8859-1", "cp850", "cp10029", "cp10000"}},
  };
  for (const selection& c : cases) {
    names(c.names[0], c.names[1], c.names[2], c.names[3]);
    // Each run forgets loaded files and registers the built-ins again, so every row starts from
    // the same registry.
    select_charsets();
    const charset* chosen[4] = {input_set, output_set, hfs_input_set, hfs_output_set};
    for (int i = 0; i < 4; i++) {
      // default_charset() is never registered, so find_charset cannot produce it.
      const charset* expected =
          std::string(c.expected[i]) == "default" ? default_charset() : find_charset(c.expected[i]);
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(chosen[i], expected) << c.names[0] << "," << c.names[1] << "," << c.names[2] << ","
                                     << c.names[3] << " set " << i;
    }
  }
}

// The path itself becomes the set name: select_charsets loads each non-empty name as a file before
// looking it up, and find_charset then finds the set under the full path.
TEST_F(SelectCharsetsTest, MappingFileNamedByPath) {
  std::string path = testing::TempDir() + "charset_select_XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // One mapping line, code then value in hex: 0x41 maps to 0x391, as checked through to_unicode
  // below.
  const char content[] = "41 391\n";
  ASSERT_EQ(write(fd, content, sizeof content - 1), ssize_t(sizeof content - 1));
  close(fd);
  names(path.c_str(), "", "", "");
  select_charsets();
  // The checks below run after the file is removed, which shows the loaded table no longer needs
  // the file.
  std::remove(path.c_str());
  ASSERT_NE(input_set, nullptr);
  EXPECT_EQ(input_set->name, path);
  EXPECT_EQ(output_set, input_set);
  EXPECT_EQ(input_set->to_unicode[0x41], 0x391);
}

using SelectCharsetsDeathTest = SelectCharsetsTest;

TEST_F(SelectCharsetsDeathTest, UnknownNamesListTheBuiltinSets) {
  // A fresh process: only the built-in sets are registered.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style re-runs the test binary for each EXPECT_EXIT, so the child starts with a
  // fresh registry that holds only the built-ins. The previous style is restored at the end.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string listing = std::string(kUnknown) + kBuiltinListing;
  names("no-such-set", "", "", "");
  EXPECT_EXIT(select_charsets(), testing::ExitedWithCode(1), testing::Eq(listing));
  names("iso8859-1", "mac-roman", "", "");  // "mac-roman" is for Macintosh names only
  EXPECT_EXIT(select_charsets(), testing::ExitedWithCode(1), testing::Eq(listing));
  // An unknown HFS name gets the HFS header. The empty non-HFS slots resolve normally first.
  names("", "", "cp999", "");
  EXPECT_EXIT(select_charsets(), testing::ExitedWithCode(1),
              testing::Eq(std::string(kUnknownHfs) + kBuiltinListing));
  // Lookup is exact, so the upper-case spelling is unknown.
  names("", "", "", "ISO8859-1");
  EXPECT_EXIT(select_charsets(), testing::ExitedWithCode(1),
              testing::Eq(std::string(kUnknownHfs) + kBuiltinListing));
  GTEST_FLAG_SET(death_test_style, style);
}

// A loaded file is registered after the built-ins, so it heads the newest-first listing. The
// identity set is unregistered and never appears.
TEST_F(SelectCharsetsDeathTest, MappingFilesAreListedFirst) {
  std::string path = testing::TempDir() + "charset_listed_XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  const char content[] = "41 41\n";
  ASSERT_EQ(write(fd, content, sizeof content - 1), ssize_t(sizeof content - 1));
  close(fd);
  // The output slot loads the temporary file and the input falls back to iso8859-1. Only the HFS
  // input is unknown, so the error comes from the HFS check.
  names("", path.c_str(), "no-such-hfs-set", "");
  EXPECT_EXIT(select_charsets(), testing::ExitedWithCode(1),
              AllOf(StartsWith(std::string(kUnknownHfs) + path + "\n"), EndsWith(kBuiltinListing),
                    Not(HasSubstr("default"))));
  // The file is removed once EXPECT_EXIT returns, because the child process ends inside
  // select_charsets.
  std::remove(path.c_str());
}

}  // namespace
