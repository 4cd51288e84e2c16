#include "driver/run.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "dedup/share.h"
#include "boot/boot_stages.h"
#include "boot/eltorito.h"
#include "boot/system_area.h"
#include "diag/diag.h"
#include "diag/fault.h"
#include "diag/line_reader.h"
#include "diag/run_clock.h"
#include "driver/old_session.h"
#include "driver/options/options.h"
#include "dvd/dvd_hooks.h"
#include "hfs_link/hfs_link.h"
#include "settings/settings.h"
#include "joliet/joliet.h"
#include "joliet/joliet_stages.h"
#include "partition_view/partition_view.h"
#include "multi/merge.h"
#include "multi/prev_session.h"
#include "multi/session_params.h"
#include "names/charset.h"
#include "rock/rock.h"
#include "run/run_state.h"
#include "tree/finish.h"
#include "tree/graft.h"
#include "tree/hash.h"
#include "tree/match.h"
#include "tree/relocate.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "writer/descriptors.h"
#include "writer/directories.h"
#include "writer/layout.h"
#include "writer/size_report.h"
#include "writer/stages.h"
#include "udf/udf_stages.h"

namespace {

run_local<bool> g_stdout_closed;

// Standard output must be open to take the image or the size.
void require_stdout() {
  if (!g_stdout_closed) return;
  errno = EBADF;
  fatal_errno("Standard output is closed\n");
}
run_local<size_t> g_start_heap;

// Memory obtained from the allocator so far (stands in for the growth of the
// program break, which large allocations bypass on this platform).
size_t heap_in_use() {
  struct mallinfo2 info = mallinfo2();
  return info.arena + info.hblkhd;
}

struct pathspec_source {
  int argc = 0;
  char** argv = nullptr;
  std::FILE* list = nullptr;
  bool reuse = false;
  std::string line;
  std::string list_name;
  unsigned long line_number = 0;
};

// The next path specification: the command line first, then the path list.
const char* next_pathspec(pathspec_source& source, int index) {
  if (source.reuse) {
    source.reuse = false;
    return source.line.c_str();
  }
  if (index < source.argc) return source.argv[index];
  if (source.list == nullptr) return nullptr;
  // A line is one path specification however long it is: cutting long lines
  // into pieces would make each piece a path of its own. Lines are bounded
  // all the same, and a read error is no end of the list.
  line_status status = read_bounded_line(source.list, source.line);
  if (status == line_status::end) return nullptr;
  source.line_number++;
  if (status != line_status::line) {
    fatal_unreadable_line(status, source.list_name.c_str(), source.line_number, "Unable to open pathname list %s.\n");
  }
  if (!source.line.empty() && source.line.back() == '\n') source.line.pop_back();
  return source.line.c_str();
}

bool any_hfs_trigger() {
  return !settings.hfs_map.empty() || settings.probe || settings.mac_name || settings.mac_formats != 0 ||
         !settings.hfs_boot_file.empty() || !settings.hfs_magic.empty() || pattern_list_used(LIST_HIDE_HFS) ||
         settings.hfs_part || !settings.hfs_autostart.empty() || settings.cluster_size != 0 ||
         settings.icon_position || !settings.hfs_root_info.empty() || settings.hfs_type_given > 0 ||
         settings.hfs_creator_given > 0 || !settings.input_hfs_charset.empty() ||
         !settings.output_hfs_charset.empty();
}

// Part of the settle step: may change the settings. The text of the first
// combination that cannot be, or nothing.
std::optional<std::string> apple_checks() {
  settings_t& settings = mutable_settings();
  if (settings.hfs && settings.apple) return "Can't have both -apple and -hfs options";
  if (!settings.apple && any_hfs_trigger()) settings.hfs = true;
  if (settings.apple) {
    if (!settings.hfs_boot_file.empty()) return "Can't have -hfs-boot-file with -apple\n";
    if (!settings.hfs_autostart.empty()) return "Can't have -auto with -apple\n";
  }
  if (settings.hfs) {
    if (settings.sparc_boot) return "Can't have -hfs with -sparc-boot\n";
    if (settings.generic_boot_count) return "Can't have -hfs with -generic-boot\n";
  }
  if (!settings.prep_boot.empty() && settings.apple) return "Can't have -prep-boot with -apple\n";
  if (settings.chrp_boot) {
    // The CHRP partition goes into bytes 446-511 of the first block, which
    // these options fill as well.
    if (settings.sparc_boot) return "Can't have -chrp-boot with -sparc-boot\n";
    if (settings.generic_boot_count) return "Can't have -chrp-boot with -generic-boot\n";
    if (!settings.isohybrid_mbr.empty()) return "Can't have -chrp-boot with -isohybrid-mbr\n";
    if (settings.prep_boot.size() > 3) return "Can't have -chrp-boot with more than 3 -prep-boot images\n";
  }
  if (settings.hfs || settings.apple) {
    if (settings.probe) settings.mac_formats = MAC_FORMAT_ALL;
    if (settings.verbosity > 0 && settings.mac_formats == 0 && settings.hfs_map.empty() &&
        settings.hfs_magic.empty()) {
      warn_code(-1, "Warning: no Apple/Unix files will be decoded/mapped\n");
    }
    if (settings.verbosity > 0 && settings.cluster_size == 0 &&
        (settings.mac_formats & MAC_FORMAT_EXCHANGE)) {
      warn_code(-1, "Warning: assuming PC Exchange cluster size of 512 bytes\n");
      settings.cluster_size = 512;
    }
  }
  if (settings.apple && !settings.rock_ridge) {
    settings.rock_ridge = true;
    settings.rational_rock = true;
  }
  return std::nullopt;
}

void print_version_line() { diag_printf("%s (%s-%s-%s)\n", kVersionText, "i686", "pc", "cygwin"); }

// True when the log file is the file the image goes to (the output file, or
// standard output when no output file is named).
bool log_is_image(const char* log_path) {
  if (settings.print_size) return false;
  struct stat log_status, image_status;
  if (stat(log_path, &log_status) != 0) return false;
  int got = settings.has_output ? stat(settings.output.c_str(), &image_status) : fstat(1, &image_status);
  return got == 0 && log_status.st_dev == image_status.st_dev && log_status.st_ino == image_status.st_ino;
}

void open_log_file(int argc, char** argv) {
  const char* path = settings.log_file.c_str();
  // Checked before the log is made (an existing image is not cut to nothing)
  // and after (a new file under two names).
  if (log_is_image(path)) fatal_code(-1, "The log file %s is the image file.\n", path);
  std::FILE* probe = std::fopen(path, "w");
  if (probe == nullptr) fatal_errno("can't open logfile: %s\n", path);
  std::fclose(probe);
  if (log_is_image(path)) fatal_code(-1, "The log file %s is the image file.\n", path);
  std::fprintf(stderr, "re-directing all messages to %s\n", path);
  std::fflush(stderr);
  if (std::freopen(path, "w", stderr) == nullptr) fatal_errno("can't open logfile: %s\n", path);
  if (settings.verbosity > 1) {
    for (int i = 0; i < argc; i++) std::fprintf(stderr, "%s ", argv[i]);
    std::fprintf(stderr, "\n%s (%s-%s-%s)\n", kVersionText, "i686", "pc", "cygwin");
  }
}

void open_output() {
  static char buffer[1 << 18];
  if (settings.print_size) {
    output_stream = std::fopen("/dev/null", "wb");
    if (output_stream == nullptr) fatal_errno("Unable to open /dev/null\n");
  } else if (settings.has_output) {
    output_stream = std::fopen(settings.output.c_str(), "wb");
    if (output_stream == nullptr) fatal_errno("Unable to open disc image file\n");
  } else {
    require_stdout();
    output_stream = stdout;
  }
  std::setvbuf(output_stream, buffer, _IOFBF, sizeof buffer);
}

// Makes sure every byte reached the output: a failure at the last flush is
// as fatal as any other write error.
void close_output() {
  errno = 0;
  if (std::fflush(output_stream) != 0 || std::ferror(output_stream)) {
    if (errno == 0) errno = EIO;
    fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), 1);
  }
  if (output_stream != stdout) {
    if (std::fclose(output_stream) != 0) fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), 1);
    output_stream = nullptr;
  }
}

// Ends the run with a settle check's text.
void settle_or_end(const std::optional<std::string>& error) {
  if (error) fatal_code(-1, "%s", error->c_str());
}

// Settle checks of the output: the text of a combination that cannot be.
std::optional<std::string> output_checks() {
  // The pieces of a split image are named after the output file; without one
  // there is nothing to name them after.
  if (settings.split_output && !settings.has_output && !settings.print_size) {
    return "-split-output needs an output file name (-o FILE).\n";
  }
  // The table is a file in every directory: it needs a name a file can have.
  if (settings.translation_table && (settings.table_name.empty() || settings.table_name == "." ||
                                     settings.table_name == ".." ||
                                     settings.table_name.find('/') != std::string::npos)) {
    return "Invalid translation table name '" + settings.table_name + "'\n";
  }
  return std::nullopt;
}

// Settle checks of multi-session use.
std::optional<std::string> session_checks() {
  bool previous_session = settings.has_prev_session;
  if (!settings.has_burnvane_params && previous_session && !settings.check_session) {
    return "Multisession usage bug: Must specify -C if -M is used.\n";
  }
  if (settings.has_burnvane_params && !previous_session) {
    warn_code(-1, "Warning: -C specified without -M: old session data will not be merged.\n");
  }
  if (previous_session && settings.hfs) {
    warn_code(-1, "Warning: files from previous sessions will not be included in the HFS volume.\n");
  }
  return std::nullopt;
}

void print_setting_warnings() {
  if (settings.nonconforming)
    diag_printf("Warning: creating filesystem that does not conform to ISO-9660.\n");
  if (settings.iso_name_limit > 31) {
    diag_printf("Warning: ISO-9660 filenames longer than %d may cause buffer overflows in the OS.\n", 31);
  }
  if (settings.joliet && !settings.rock_ridge) {
    diag_printf("Warning: creating filesystem with (nonstandard) Joliet extensions\n");
    diag_printf("         but without (standard) Rock Ridge extensions.\n");
    diag_printf("         It is highly recommended to add Rock Ridge\n");
  }
  if (settings.transparent_compression) {
    diag_printf("Warning: using transparent compression. This is a nonstandard Rock Ridge\n");
    diag_printf("         extension. The resulting filesystem can only be transparently\n");
    diag_printf("         read on Linux. On other operating systems you need to call\n");
    diag_printf("         mkzftree by hand to decompress the files.\n");
    if (!settings.rock_ridge) {
      diag_printf("Warning: transparent decompression is a Linux Rock Ridge extension, but\n");
      diag_printf("         creating filesystem without Rock Ridge attributes; files\n");
      diag_printf("         will not be transparently decompressed.\n");
    }
  }
}

// A closed standard stream would be handed out by the next open (the log
// file, /dev/null for -print-size, a list file), and the image or the
// size would go there. Each gets /dev/null instead; a closed standard
// output is remembered, for nothing may be written to it.
void guard_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 1) g_stdout_closed = true;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// Parses the options and settles the settings: after this step they are
// read-only. The settle checks end the run with their text.
parsed_command_line settle(int argc, char** argv) {
  if (argc < 2) {
    warn_code(-1, "Missing pathspec.\n");
    print_usage(1);
  }
  read_rc_file(argv[0]);
  parsed_command_line parsed = parse_options(argc, argv);
  version_block_optind = parsed.saved_optind;
  check_source_date_epoch();
  // "-o -" names standard output, where the image goes without an output file.
  if (settings.has_output && settings.output == "-") {
    mutable_settings().has_output = false;
    mutable_settings().output.clear();
  }
  settle_or_end(output_checks());
  if (settings.udf && !settings.joliet) mutable_settings().joliet_name_limit = 255;
  print_setting_warnings();

  select_charsets();
  if (settings.has_prev_session) open_previous_session(settings.prev_session);
  if (seteuid(getuid()) != 0) fatal_errno("Panic cannot set back efective uid.\n");

  g_start_heap = heap_in_use();
  if (!settings.joliet && pattern_list_used(LIST_HIDE_JOLIET)) mutable_settings().joliet = true;
  settle_or_end(apple_checks());
  if (settings.rational_rock) {
    settings_t& settle = mutable_settings();
    settle.rationalize = settle.force_uid = settle.force_gid = true;
    settle.force_file_mode = settle.force_dir_mode = true;
  }
  // The settings are settled from here on.
  if (settings.verbosity > 1) print_version_line();
  end_on_fault(check_eltorito_options());
  end_on_fault(check_system_area_options());
  // Subsystems attach to the scan and the file stage before the scan.
  if (settings.dvd_video) dvd::attach_to_run();
  if (settings.hfs || settings.apple) attach_mac_layer();
  if (settings.hfs) attach_hfs_volume();
  if (!settings.prep_boot.empty()) attach_prep_boot();
  settle_or_end(session_checks());
  return parsed;
}

// Opens the path list, the log file and the previous session, and makes the
// root; returns the first path specification.
std::string open_sources(int argc, char** argv, const parsed_command_line& parsed, pathspec_source& source,
                         uint8_t* old_root) {
  source.argc = argc;
  source.argv = argv;
  if (settings.has_path_list) {
    source.list_name = settings.path_list;
    if (settings.path_list == "-") {
      source.list = stdin;
    } else {
      source.list = std::fopen(settings.path_list.c_str(), "r");
      if (source.list == nullptr)
        fatal_errno("Unable to open pathname list %s.\n", settings.path_list.c_str());
    }
  }
  const char* first = next_pathspec(source, parsed.saved_optind);
  if (first == nullptr && !settings.check_session) {
    warn_code(-1, "Missing pathspec.\n");
    print_usage(1);
  }
  if (!parsed.cmdline_paths && first != nullptr) source.reuse = true;
  std::string first_spec = first != nullptr ? first : "";

  if (settings.rock_ridge) {
    make_extension_record(
        "RRIP_1991A", "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS",
        "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER IN "
        "PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.");
  }
  if (!settings.log_file.empty()) open_log_file(argc, argv);

  std::string first_source = first_source_path(first_spec.c_str());
  if (settings.eltorito) catalog_prepare(first_source);
  struct stat first_status;
  init_default_status();
  // The root's ".." (and the relocation directory's) take the status of the
  // first source tree; when that is no directory, a made directory stands in.
  root_source_status = default_status;
  root_source_status.st_mode = S_IFDIR | (settings.new_dir_mode & 07777);
  root_source_status.st_nlink = 2;
  if (stat_adjusted(first_source.c_str(), &first_status) == 0) {
    dir_hash_add(first_status.st_dev, first_status.st_ino);
    if (S_ISDIR(first_status.st_mode)) root_source_status = first_status;
  }

  *graft_root_template() = image_entry();
  if (settings.has_burnvane_params && !settings.has_prev_session) check_old_session(parse_session_params(nullptr));
  if (settings.has_prev_session) check_old_session(find_prev_session_root(old_root));

  struct stat image_status;
  int got = settings.has_output ? stat(settings.output.c_str(), &image_status) : fstat(1, &image_status);
  if (!settings.print_size && got == 0 && S_ISREG(image_status.st_mode)) {
    set_image_identity(image_status.st_dev, image_status.st_ino);
  }
  find_or_make_dir(nullptr, "", graft_root_template(), true);
  return first_spec;
}

// Scans every path specification into the tree.
void scan_sources(pathspec_source& source, int index) {
  diag_printf("\nStart actual directory scan, this may take a while.\n");
  bool no_paths_done = true;
  int scan_count = 0;
  if (!settings.check_session) {
    for (const char* spec; (spec = next_pathspec(source, index)) != nullptr; index++) {
      scan_count++;
      diag_printf("\rScanning the Cygwin dirs: [%05d] = %s", scan_count, spec);
      std::string spec_copy = spec;
      resolved_pathspec resolved = resolve_pathspec(spec_copy.c_str());
      end_on_fault(resolved.failed);
      struct stat status;
      int got = settings.follow_links ? stat_adjusted(resolved.source_path.c_str(), &status)
                                      : lstat_adjusted(resolved.source_path.c_str(), &status);
      if (got != 0) fatal_errno("Invalid node - %s\n", resolved.source_path.c_str());
      if (graft_source(resolved.target, resolved.source_path, resolved, status) == 0) exit_program(1);
      no_paths_done = false;
    }
  }
  if (source.list != nullptr && source.list != stdin) std::fclose(source.list);
  if (no_paths_done && !settings.check_session) {
    warn_code(-1, "No pathnames found.\n");
    print_usage(1);
  }
}

// Joins the previous session, then settles the relocation directory and the
// boot catalog; the pattern lists and the lookup indexes by name are done
// with.
void merge_sources(const uint8_t* old_root) {
  if (settings.has_prev_session) {
    check_old_session(merge_previous_session(image_root, old_root));
    close_prev_image();
    link_old_relocations();
  }
  settle_relocation_name();
  if (relocation_dir != nullptr && pattern_list_used(LIST_HIDE_ISO)) hide_empty_relocation_dir();
  if (settings.eltorito) end_on_fault(catalog_create());
  for (int list = 0; list <= LIST_HIDE_HFS; list++) pattern_list_clear(list);
  sort_rules_clear();
  drop_lookup_indexes(image_root);
  diag_printf(" Done!\n\n");
}

// Names, orders and sizes the trees.
void finish_trees() {
  int sort_failures = 0;
  end_on_fault(finish_tree(image_root, &sort_failures));
  if (renamed_count != 0) diag_printf("\n");
  if (sort_failures != 0) fatal_code(-1, "ISO9660/Rock Ridge tree sort failed.\n");
  if (settings.joliet || settings.udf) {
    if (joliet_finish_tree(image_root) != 0) fatal_code(-1, "%s tree sort failed.\n", settings.joliet ? "Joliet" : "UDF");
  }
  make_root_dot_own_entry(image_root);
}

// Opens the output, builds the stage chain and places everything.
void lay_out() {
  open_output();
  if (settings.optimize) dedup_begin();
  register_layout_stages();
  register_joliet_stages();
  register_partition_view_stages();
  udf::register_udf_stages();
  register_boot_stages();
  if (settings.hfs || !settings.prep_boot.empty() || settings.chrp_boot) register_hfs_stages();
  end_on_fault(run_sizing_and_generating());
  end_on_fault(register_end_stages());
  // Every address in the image counts from the start of the disc in 32
  // bits: a session start near the end of that range would wrap them all.
  uint32_t total = next_sector - session_base;
  if (uint64_t(session_base) + total > uint64_t(UINT32_MAX) + 1) {
    fatal_code(-1, "The image of %u sectors does not fit after the session start %u: sector numbers end at %u\n",
               total, session_base, UINT32_MAX);
  }
}

// Prints the size instead of writing (-print-size), and ends the run.
[[noreturn]] void print_size_and_end() {
  require_stdout();
  uint32_t total = next_sector - session_base;
  if (settings.verbosity > 0) print_scheduled_extents(total);
  print_sector_count(total, stdout);
  std::fflush(stdout);
  check_text_stream(stdout);
  exit_program(0);
}

// Writes the image and checks that it came out as planned.
void write_image() {
  uint32_t predicted = next_sector;
  end_on_fault(run_writing_pass());
  close_output();
  if (sectors_written != predicted) {
    // Every recorded address after the first difference is wrong: the image
    // is unusable and the run must not end as a success.
    diag_printf("Number of extents written not what was predicted.  Please fix.\n");
    diag_printf("Predicted = %u, written = %u\n", unsigned(predicted), unsigned(sectors_written));
    exit_program(-1);
  }
  if (settings.verbosity > 0) {
    diag_printf("Max brk space used %x\n", unsigned(heap_in_use() - g_start_heap));
    diag_printf("%u extents written (%u Mb)\n", unsigned(next_sector), unsigned(next_sector / 512));
  }
  if (settings.optimize) dedup_end();
}

}  // namespace

int run_quorvel(int argc, char** argv) {
  // Each run starts from nothing: a second run in one process sees what
  // the first saw.
  begin_fresh_run();
  mutable_settings() = settings_t{};
  save_program_args(argc, argv);
  guard_standard_streams();
  parsed_command_line parsed = settle(argc, argv);
  pathspec_source source;
  uint8_t old_root[dr::kFixedSize + 1] = {};
  open_sources(argc, argv, parsed, source, old_root);
  scan_sources(source, parsed.saved_optind);
  merge_sources(old_root);
  finish_trees();
  lay_out();
  if (settings.print_size) print_size_and_end();
  write_image();
  return 0;
}
