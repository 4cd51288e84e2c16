/*
 * Checks the text that help_text builds from option_table. It confirms the two header lines and
 * the layout of sample entries, with help at column 30 or wrapped under a 30-blank indent. It also
 * checks that exactly kHelpOptionCount entries appear and that the getopt tables come from the
 * same rows. The remaining tests run -help and print_usage in child processes and match their exit
 * status and output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/options/option_table.h"
#include "driver/options/options.h"
#include "driver/options/test_util.h"

namespace {

using options_test::exact;

// Splits at newlines, so a wrapped entry gives two lines, the second starting with 30 blanks.
std::vector<std::string> help_lines() {
  std::vector<std::string> lines;
  std::istringstream in(help_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Mirrors kHelpColumn of 30. forms must be shorter than 30 characters, so wrapped entries are
// written out in full instead.
std::string padded(const std::string& forms, const std::string& help) {
  return forms + std::string(30 - forms.size(), ' ') + help;
}

TEST(HelpTest, EntryLayout) {
  const std::vector<std::string> lines = help_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Usage: quorvel [options] file...");
  EXPECT_EQ(lines[1], "Options:");
  const std::string expected[] = {
      padded("  -A ID, -appid ID", "Set Application ID"),
      padded("  --cap", "Look for AUFS CAP Macintosh files"),
      padded("  -i ADD_FILES", "No longer supported"),
      padded("  -use-fileversion LEVEL", "Use file version # from filesystem"),
      "  -H MAPPING_FILE, -map MAPPING_FILE\n" + std::string(30, ' ') +
          "Map file extensions to HFS TYPE/CREATOR",
      // Forms ending before column 30 keep the text on their line; longer ones wrap.
      padded("  -U, -untranslated-filenames",
             "Allow Untranslated filenames (for HPUX & AIX - violates ISO9660). Forces -l, -d, -L, -N, "
             "-relaxed-filenames, -allow-lowercase, -allow-multidot"),
      "  -b FILE, -eltorito-boot FILE\n" + std::string(30, ' ') + "Set El Torito boot image name",
  };
  const std::string text = help_text();
  // Each entry is searched with a newline on both sides, so it must fill whole lines rather than
  // match the start of a longer one.
  for (const std::string& entry : expected) {
    SCOPED_TRACE(entry);
    EXPECT_NE(text.find("\n" + entry + "\n"), std::string::npos);
  }
}

TEST(HelpTest, OneEntryPerRow) {
  const std::vector<std::string> lines = help_lines();
  std::size_t entries = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // Lines that start with 30 blanks continue a wrapped entry, so counting the other lines counts
    // entries. Starting at 2 skips the usage and "Options:" headers.
    if (lines[i].compare(0, 30, std::string(30, ' ')) != 0) ++entries;
  }
  EXPECT_EQ(entries, kHelpOptionCount);
  EXPECT_EQ(lines.back(), padded("  --osx-hfs", "Look for MacOS X HFS Macintosh files"));
}

TEST(HelpTest, ParserTablesComeFromTheRows) {
  // Letters follow the table order; ":" marks a required argument, and the leading "-" returns
  // non-options as code 1.
  EXPECT_EQ(build_short_options(), "-A:b:B:G:c:C:dDfi:JlLm:M:No:Op:P:rRTUvV:x:zghH:e:");
  const std::vector<option> longs = build_long_options();
  // Every row but "-i", and the end mark.
  ASSERT_EQ(longs.size(), kOptionCount);
  EXPECT_EQ(longs.back().name, nullptr);
  std::set<std::string> names;
  for (std::size_t i = 0; i + 1 < longs.size(); ++i) names.insert(longs[i].name);
  // A set drops repeats, so this size shows that no long name occurs twice.
  EXPECT_EQ(names.size(), kOptionCount - 1);
}

TEST(HelpTest, HelpOnStandardOutput) {
  options_test::reset_settings();
  EXPECT_EXIT(
      {
        dup2(2, 1);
        options_test::command_line({"-R", "-help", "-J"}).parse();
      },
      ::testing::ExitedWithCode(0), exact(help_text()));
}

TEST(HelpTest, ShortUsage) {
  // Settings are reset first so that values left by earlier tests cannot change the outcome.
  options_test::reset_settings();
  EXPECT_EXIT(print_usage(1), ::testing::ExitedWithCode(1), exact(options_test::usage_text()));
}

}  // namespace
