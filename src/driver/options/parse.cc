// Reading the command line with getopt_long_only, up to the first path
// specification.
#include <getopt.h>

#include <string>
#include <vector>

#include "driver/options/apply.h"
#include "driver/options/option_table.h"
#include "driver/options/options.h"

namespace {

// getopt returns this for a word that is not an option, because the short
// option string starts with "-".
constexpr int kNonOption = 1;

// An option may have effects in several groups, so every group is asked.
bool apply_option(int code, const char* arg) {
  bool known = apply_table_option(code, arg);
  known = apply_checked_option(code, arg) || known;
  known = apply_boot_option(code, arg) || known;
  known = apply_mac_option(code, arg) || known;
  return known;
}

}  // namespace

parsed_command_line parse_options(int argc, char** argv) {
  const std::string short_options = build_short_options();
  const std::vector<option> long_options = build_long_options();
  reset_boot_option_state();

  // optind 0 makes glibc reinitialise its whole scanning state, so the command
  // line can be read again from the start; opterr lets it report unknown
  // options in its own words.
  optind = 0;
  opterr = 1;
  parsed_command_line result;
  for (;;) {
    int code = getopt_long_only(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) {
      // End of the options, or "--": whatever follows is a path specification.
      result.cmdline_paths = optind < argc;
      break;
    }
    if (code == kNonOption) {
      // The first path specification ends the options; everything after it is
      // a path specification even when it starts with "-".
      --optind;
      result.cmdline_paths = true;
      break;
    }
    if (code == OPT_APPEND_PARTITION) {
      // The one option with three words: N from getopt, TYPE and FILE after it.
      bool complete = optind + 1 < argc;
      apply_append_partition(optarg, complete ? argv[optind] : nullptr, complete ? argv[optind + 1] : nullptr);
      optind += 2;
      continue;
    }
    if (!apply_option(code, optarg)) print_usage(1);
  }
  result.saved_optind = optind;
  return result;
}
