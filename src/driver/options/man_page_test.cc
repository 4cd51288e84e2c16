/*
 * Checks that the page names every row of option_table by its bold long form, or by its letter
 * form when it has none, and holds each row's escaped help text. It also checks that the main
 * section and environment headers stand on lines of their own, and gives worked roff_escape cases.
 */
#include "driver/options/man_page.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/options/option_table.h"

namespace {

// The forms as the page writes them: bold, minus signs escaped.
std::string long_form(const option_row& row) {
  // Rebuilds the bold long form without its argument, so it matches the start of the form the
  // entry writes.
  return std::string("\\fB") + (row.dash == DASH_TWO ? "\\-\\-" : "\\-") + roff_escape(row.long_name) + "\\fR";
}

TEST(ManPageTest, EveryRowOfTheTableIsDescribed) {
  const std::string page = man_page_text();
  for (const option_row& row : option_table) {
    if (row.long_name != nullptr) {
      SCOPED_TRACE(row.long_name);
      EXPECT_NE(page.find(long_form(row)), std::string::npos);
    } else {
      // Letter-only rows are found by the bold letter followed directly by \fR.
      EXPECT_NE(page.find(std::string("\\fB\\-") + row.letter + "\\fR"), std::string::npos) << row.letter;
    }
    if (row.help != nullptr) {
      EXPECT_NE(page.find(roff_escape(row.help)), std::string::npos) << row.help;
    }
  }
}

TEST(ManPageTest, SectionsAndEnvironment) {
  const std::string page = man_page_text();
  for (const char* part : {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH \"EXIT STATUS\"", ".SH ENVIRONMENT",
                           ".SH EXAMPLES", ".B QUORVELRC", ".B HOME", ".B SOURCE_DATE_EPOCH"}) {
    // A newline on each side means the header must be a whole line.
    EXPECT_NE(page.find(std::string("\n") + part + "\n"), std::string::npos) << part;
  }
}

TEST(ManPageTest, RoffEscapes) {
  // The input is -a\b: the minus becomes \- and the backslash \e.
  EXPECT_EQ(roff_escape("-a\\b"), "\\-a\\eb");
  EXPECT_EQ(roff_escape(".x\n'y z.'"), "\\&.x\n\\&'y z.'");
}

}  // namespace
