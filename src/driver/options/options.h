// The option table (the single source for parsing and for the help text), the
// run-control file and the usage texts.
#pragma once

/// Result of reading the command line.
struct parsed_command_line {
  int saved_optind = 0;        // index of the first path specification
  bool cmdline_paths = false;  // a path specification follows the options
};

/// Bits of settings.mac_formats: one per Macintosh file format option, in the
/// order of the option table. "--osx-hfs" only warns and sets nothing; its bit
/// exists so that "-probe" can select that format too (MAC_FORMAT_ALL).
enum mac_format_bit : unsigned {
  MAC_FORMAT_CAP = 1u << 0,          // --cap
  MAC_FORMAT_NETATALK = 1u << 1,     // --netatalk
  MAC_FORMAT_DOUBLE = 1u << 2,       // --double
  MAC_FORMAT_ETHERSHARE = 1u << 3,   // --ethershare
  MAC_FORMAT_EXCHANGE = 1u << 4,     // --exchange and -cluster-size
  MAC_FORMAT_SGI = 1u << 5,          // --sgi
  MAC_FORMAT_MACBIN = 1u << 6,       // --macbin
  MAC_FORMAT_SINGLE = 1u << 7,       // --single
  MAC_FORMAT_USHARE = 1u << 8,       // --ushare
  MAC_FORMAT_XINET = 1u << 9,        // --xinet
  MAC_FORMAT_DAVE = 1u << 10,        // --dave
  MAC_FORMAT_SFM = 1u << 11,         // --sfm
  MAC_FORMAT_OSX_DOUBLE = 1u << 12,  // --osx-double
  MAC_FORMAT_OSX_HFS = 1u << 13,     // never set by an option; part of MAC_FORMAT_ALL
  MAC_FORMAT_ALL = (1u << 14) - 1,
};

/// Finds and reads the run-control file (never fatal).
void read_rc_file(const char* program_path);
/// Parses the options into `settings`, stopping at the first path
/// specification. Value errors are fatal; an unknown option shows the usage.
parsed_command_line parse_options(int argc, char** argv);
/// Short usage on standard error, then ends with the status.
[[noreturn]] void print_usage(int status);
/// The option list on standard output, then ends with the status.
[[noreturn]] void print_help(int status);
