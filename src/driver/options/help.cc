#include <cstdio>
#include <string>

#include "diag/diag.h"
#include "driver/options/option_table.h"
#include "driver/options/options.h"

namespace {

// The usage texts name the program by its own name, not by the path it was
// started with.
constexpr const char* kUsageName = "quorvel";

// The help text starts in this column; forms reaching past it get a line of
// their own.
constexpr std::size_t kHelpColumn = 30;

// Appends the forms of rows [first, end) (one row and its aliases) to entry:
// all letter forms first, then all long forms, separated by ", ".
void append_forms(std::string& entry, std::size_t first, std::size_t end) {
  bool first_form = true;
  auto separate = [&] {
    if (!first_form) entry += ", ";
    first_form = false;
  };
  for (std::size_t i = first; i < end; ++i) {
    const option_row& row = option_table[i];
    if (row.letter == 0 || row.dash == DASH_HIDDEN) continue;
    separate();
    entry += '-';
    entry += row.letter;
    if (row.arg_name != nullptr) {
      if (row.arg_kind != optional_argument) entry += ' ';
      entry += row.arg_name;
    }
  }
  for (std::size_t i = first; i < end; ++i) {
    const option_row& row = option_table[i];
    if (row.long_name == nullptr || row.dash == DASH_HIDDEN) continue;
    separate();
    entry += row.dash == DASH_TWO ? "--" : "-";
    entry += row.long_name;
    if (row.arg_name != nullptr) {
      entry += ' ';
      entry += row.arg_name;
    }
  }
}

}  // namespace

std::string help_text() {
  std::string text = std::string("Usage: ") + kUsageName + " [options] file...\n" + "Options:\n";
  std::size_t i = 0;
  while (i < kOptionCount) {
    if (!option_table[i].in_help) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < kOptionCount && option_table[end].in_help && option_table[end].help == nullptr) ++end;
    std::string entry = "  ";
    append_forms(entry, i, end);
    std::size_t column = entry.size();
    if (column >= kHelpColumn) {
      entry += '\n';
      column = 0;
    }
    entry.append(kHelpColumn - column, ' ');
    entry += option_table[i].help != nullptr ? option_table[i].help : "";
    entry += '\n';
    text += entry;
    i = end;
  }
  return text;
}

void print_usage(int status) {
  diag_printf("Usage: %s [options] file...\n", kUsageName);
  diag_printf("\nUse %s -help\n", kUsageName);
  diag_printf("to get a list of valid options.\n");
  exit_program(status);
}

void print_help(int status) {
  std::fputs(help_text().c_str(), stdout);
  exit_program(status);
}
