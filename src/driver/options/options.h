// The option table (the single source for parsing and for the help text), the
// run-control file and the usage texts.
#pragma once

/// Result of reading the command line.
struct parsed_command_line {
  int saved_optind = 0;       // index of the first path specification
  bool cmdline_paths = false; // a path specification follows the options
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
