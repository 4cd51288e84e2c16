// Options with numbers or other checked values, counters, the match lists and
// the options that end the run at once.
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "diag/diag.h"
#include "diag/fault.h"
#include "driver/options/apply.h"
#include "driver/options/option_table.h"
#include "driver/options/options.h"
#include "settings/settings.h"
#include "tree/match.h"

namespace {

// An owner or group id in C notation (decimal, 0x hexadecimal, 0 octal). The
// whole argument must be a number, and it must fit the platform's id type: a
// negative or oversized value would otherwise wrap to some other owner.
template <typename id_type>
id_type read_id(const char* arg, const char* bad_value) {
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hexadecimal or leading-0 octal, so "0x10" and "020" both give 16;
  // end is left at the first character not read.
  long value = std::strtol(arg, &end, 0);
  // Trailing text such as "12abc" fails the end check; value < 0 is tested first, so the cast to
  // unsigned long only sees non-negative values. Example: "-1" is refused, and 4294967296 is
  // refused for a 32-bit id type.
  if (*end != '\0' || value < 0 || static_cast<unsigned long>(value) > std::numeric_limits<id_type>::max()) {
    fatal_code(-1, "%s", bad_value);
  }
  return static_cast<id_type>(value);
}

// A permission mode in octal, 0 to 07777, the whole argument read.
unsigned read_mode(const char* arg, const char* bad_mode) {
  char* end = nullptr;
  // Base 8: "755" gives 493; "8" or "9" stops strtol at once and fails the end check, and "10000"
  // exceeds 07777.
  long value = std::strtol(arg, &end, 8);
  if (*end != '\0' || value < 0 || value > 07777) fatal_code(-1, "%s", bad_mode);
  return static_cast<unsigned>(value);
}

[[noreturn]] void print_version() {
  // Prints kVersionText followed by a fixed platform triple in parentheses, then ends the program
  // with status 0.
  std::printf("%s (%s-%s-%s)\n", kVersionText, "i686", "pc", "cygwin");
  exit_program(0);
}

}  // namespace

bool apply_checked_option(int code, const char* arg) {
  settings_t& settings = mutable_settings();  // the option parser fills them
  switch (code) {
    case OPT_HELP:
      print_help(0);
    // print_version never returns, so nothing follows it; OPT_ADD_FILES likewise ends the run
    // through fatal_code.
    case OPT_VERSION:
      print_version();
    case OPT_ADD_FILES:
      fatal_code(-1, "-i option no longer supported.\n");
    case OPT_VERBOSE:
      // Each -v raises verbosity by one, and -quiet sets it back to 0, so whichever comes later on
      // the command line wins.
      ++settings.verbosity;
      return true;
    case OPT_QUIET:
      settings.verbosity = 0;
      return true;

    case OPT_VOLSET_SIZE:
      // atoi reads a leading number; text without one gives 0.
      settings.volset_size = std::atoi(arg);
      return true;
    case OPT_VOLSET_SEQNO:
      // Checked against the size given so far: -volset-size has to come first.
      settings.volset_seqno = std::atoi(arg);
      // Example: -volset-size 2 -volset-seqno 3 ends the run; the check uses whatever size has
      // been set at that moment.
      if (settings.volset_seqno > settings.volset_size) {
        fatal_code(-1, "Volume set sequence number too big\n");
      }
      return true;

    case OPT_UID:
      settings.uid_value = read_id<uid_t>(arg, "Bad value for -uid\n");
      // Forcing an owner, group or mode also switches on Rock Ridge and rationalized attributes,
      // the same three flags in each of the four cases.
      settings.rock_ridge = settings.rationalize = settings.force_uid = true;
      return true;
    case OPT_GID:
      settings.gid_value = read_id<gid_t>(arg, "Bad value for -gid\n");
      settings.rock_ridge = settings.rationalize = settings.force_gid = true;
      return true;
    case OPT_FILE_MODE:
      settings.file_mode_value = read_mode(arg, "Bad mode for -file-mode\n");
      settings.rock_ridge = settings.rationalize = settings.force_file_mode = true;
      return true;
    case OPT_DIR_MODE:
      settings.dir_mode_value = read_mode(arg, "Bad mode for -dir-mode\n");
      settings.rock_ridge = settings.rationalize = settings.force_dir_mode = true;
      return true;
    case OPT_NEW_DIR_MODE:
      settings.new_dir_mode = read_mode(arg, "Bad mode for -new-dir-mode\n");
      return true;
    case OPT_DISABLE_DEEP_RELOCATION:
      settings.relocation_depth = 32767;
      return true;

    case OPT_ISO_LEVEL:
      settings.iso_level = std::atoi(arg);
      if (settings.iso_level < 1 || settings.iso_level > 3) {
        fatal_code(-1, "Illegal iso9660 Level %d, use 1..3.\n", settings.iso_level);
      }
      return true;
    case OPT_MAX_ISO9660_FILENAMES:
      // The other effects of this option (full names, no version number, nonconforming) are rows
      // of the flag table in apply_table_option.
      settings.iso_name_limit = 37;
      return true;
    case OPT_UCS_LEVEL:
      settings.ucs_level = std::atoi(arg);
      if (settings.ucs_level < 1 || settings.ucs_level > 3) {
        fatal_code(-1, "Illegal UCS Level %d, use 1..3.\n", settings.ucs_level);
      }
      return true;
    case OPT_JOLIET_LONG:
      // The flag table switches joliet on for this option as well; here only the Joliet name limit
      // is raised to 103.
      settings.joliet_name_limit = 103;
      return true;
    case OPT_CHECK_SESSION:
      // -check-session writes its image to /dev/null, while the flag table sets check_session and
      // check_oldnames and the text table stores the argument as prev_session.
      settings.output = "/dev/null";
      settings.has_output = true;
      return true;

    case OPT_EXCLUDE:
    case OPT_OLD_EXCLUDE:
      // Both spellings of exclude fill the same list.
      pattern_add(arg, LIST_EXCLUDE);
      return true;
    case OPT_HIDE:
      pattern_add(arg, LIST_HIDE_ISO);
      return true;
    case OPT_HIDE_JOLIET:
      pattern_add(arg, LIST_HIDE_JOLIET);
      return true;
    case OPT_HIDDEN:
      pattern_add(arg, LIST_HIDDEN_ATTRIBUTE);
      return true;
    case OPT_HIDE_HFS:
      pattern_add(arg, LIST_HIDE_HFS);
      return true;
    case OPT_EXCLUDE_LIST:
      // read_pattern_file reports a fault instead of ending the run itself, and end_on_fault ends
      // the run when it is one.
      end_on_fault(read_pattern_file(arg, LIST_EXCLUDE));
      return true;
    case OPT_HIDE_LIST:
      end_on_fault(read_pattern_file(arg, LIST_HIDE_ISO));
      return true;
    case OPT_HIDE_JOLIET_LIST:
      end_on_fault(read_pattern_file(arg, LIST_HIDE_JOLIET));
      return true;
    case OPT_HIDDEN_LIST:
      end_on_fault(read_pattern_file(arg, LIST_HIDDEN_ATTRIBUTE));
      return true;
    case OPT_HIDE_HFS_LIST:
      end_on_fault(read_pattern_file(arg, LIST_HIDE_HFS));
      return true;
    case OPT_SORT:
      // The sort file is read here; the flag table also sets sort_weights for the same option.
      end_on_fault(read_sort_file(arg));
      return true;
    default:
      // false tells the caller this code is not one of these options.
      return false;
  }
}
