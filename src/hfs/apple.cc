#include "hfs/apple.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "diag/diag.h"
#include "diag/line_reader.h"
#include "hfs/mac_layouts.h"
#include "hfs/mac_magic.h"
#include "hfs/mac_map.h"
#include "hfs/mac_names.h"
#include "hfs/mac_readers.h"
#include "hfs/mac_source.h"
#include "run/run_local.h"
#include "run/run_state.h"
#include "settings/settings.h"

namespace {

constexpr mac_format kFormats[MAC_ROW_COUNT] = {
    {"None", 0, nullptr, nullptr},
    {"CAP", 0, ".finderinfo/", ".resource/"},
    {"Netatalk", 0, ".AppleDouble/", ".AppleDouble/"},
    {"AppleDouble", 0, "%", "%"},
    {"EtherShare/UShare", 0, ".rsrc/", ".rsrc/"},
    {"Exchange", MAC_PER_DIRECTORY, "FINDER.DAT", "RESOURCE.FRK/"},
    {"Exchange", MAC_PER_DIRECTORY, "finder.dat", "resource.frk/"},
    {"XINET/SGI", MAC_PER_DIRECTORY, ".HSancillary", ".HSResource/"},
    {"MacBinary", MAC_IN_FILE, nullptr, nullptr},
    {"AppleSingle", MAC_IN_FILE, nullptr, nullptr},
    {"DAVE", 0, "resource.frk/", "resource.frk/"},
    {"SFM", MAC_SUFFIX | MAC_NO_RESOURCE_NEEDED, ":Afp_AfpInfo", ":Afp_Resource"},
    {"MacOS X AppleDouble", 0, "._", "._"},
    {"MacOS X HFS", MAC_SUFFIX | MAC_DIRECTORY_DEFAULT, "/rsrc", "/rsrc"},
};

// The bits of settings.mac_formats (driver/options/options.h), by position.
constexpr uint32_t kFormatRows[] = {
    1u << MAC_ROW_CAP,                                        // --cap
    1u << MAC_ROW_NETATALK,                                   // --netatalk
    1u << MAC_ROW_DOUBLE,                                     // --double
    1u << MAC_ROW_ETHERSHARE,                                 // --ethershare
    1u << MAC_ROW_EXCHANGE_UPPER | 1u << MAC_ROW_EXCHANGE_LOWER,  // --exchange, -cluster-size
    1u << MAC_ROW_XINET,                                      // --sgi
    1u << MAC_ROW_MACBINARY,                                  // --macbin
    1u << MAC_ROW_SINGLE,                                     // --single
    1u << MAC_ROW_ETHERSHARE,                                 // --ushare
    1u << MAC_ROW_XINET,                                      // --xinet
    1u << MAC_ROW_DAVE,                                       // --dave
    1u << MAC_ROW_SFM,                                        // --sfm
    1u << MAC_ROW_OSX_DOUBLE,                                 // --osx-double
    1u << MAC_ROW_OSX_HFS,                                    // -probe only
};

// PC Exchange's cluster size when none is given.
constexpr long kDefaultClusterSize = 512;

// HFS forks hold at most 4 GiB - 1 bytes.
constexpr uint64_t kMaxForkLength = UINT32_MAX;

struct mac_state {
  uint32_t rows = 0;
  reader_options options;
  long cluster_size = 0;
  mac_mapping mapping;
  magic_table magic;
  bool has_magic = false;
  bool magic_first = false;
  /// FINDER.DAT and .HSancillary tables, by info path.
  std::unordered_map<std::string, mac_dir_table> tables;
};

run_local<mac_state> g_mac;

bool selected(uint32_t row) { return row < MAC_ROW_COUNT && ((g_mac.rows >> row) & 1u) != 0; }

struct split_path {
  std::string prefix;  // the directory with its "/", or empty
  std::string base;    // the last component
};

split_path split(const std::string& whole) {
  size_t slash = whole.rfind('/');
  if (slash == std::string::npos) return {"", whole};
  return {whole.substr(0, slash + 1), whole.substr(slash + 1)};
}

std::string info_path(uint32_t row, const std::string& whole) {
  const mac_format& format = kFormats[row];
  if (format.flags & MAC_SUFFIX) return whole + format.info_name;
  split_path parts = split(whole);
  if (format.flags & MAC_PER_DIRECTORY) return parts.prefix + format.info_name;
  return parts.prefix + format.info_name + parts.base;
}

std::string resource_path_of(uint32_t row, const std::string& whole) {
  const mac_format& format = kFormats[row];
  if (format.flags & MAC_SUFFIX) return whole + format.resource_name;
  split_path parts = split(whole);
  return parts.prefix + format.resource_name + parts.base;
}

long local_utc_offset() {
  time_t now = run_time();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

void copy_code(char (&out)[4], const char (&in)[4]) { std::memcpy(out, in, 4); }

// Reads the first bytes of a data file for the magic tests.
std::optional<std::string> magic_text_of(const std::string& whole) {
  file_source file;
  if (!file.open(whole, true)) return std::nullopt;
  std::vector<uint8_t> head(g_mac.magic.bytes_needed());
  size_t count = file.read(0, head.data(), head.size());
  return g_mac.magic.match(head.data(), count);
}

bool apply_magic(const std::string& whole, mac_info& info) {
  std::optional<std::string> text = magic_text_of(whole);
  char creator[4], type[4];
  if (!text || !magic_codes(*text, creator, type)) return false;
  copy_code(info.creator, creator);
  copy_code(info.type, type);
  return true;
}

// Type, creator and Finder flags of a file without convention information.
void map_type(const std::string& whole, const std::string& name, mac_info& info) {
  if (g_mac.has_magic && g_mac.magic_first && apply_magic(whole, info)) return;
  const map_row& row = g_mac.mapping.lookup(name);
  copy_code(info.creator, row.creator);
  copy_code(info.type, row.type);
  info.finder_flags = row.finder_flags;
  if (g_mac.mapping.last_lookup_matched()) return;
  if (g_mac.has_magic && !g_mac.magic_first) apply_magic(whole, info);
}

void default_reader(const std::string& whole, const std::string& name, bool directory, mac_info& info) {
  info.hfs_name = unix_to_hfs_name(name);
  if (!directory) map_type(whole, name, info);
}

// What a convention record that carries no Finder information leaves: the
// default type and creator.
void prefill_codes(mac_info& info) {
  copy_code(info.type, g_mac.mapping.default_row().type);
  copy_code(info.creator, g_mac.mapping.default_row().creator);
}

const mac_dir_table& dir_table(uint32_t row, const std::string& path) {
  auto found = g_mac.tables.find(path);
  if (found != g_mac.tables.end()) return found->second;
  file_source file;
  mac_dir_table table;
  if (file.open(path)) {
    table = row == MAC_ROW_XINET ? read_xinet_table(file) : read_exchange_table(file, g_mac.cluster_size);
  }
  return g_mac.tables.emplace(path, std::move(table)).first->second;
}

// Runs a row's reader on its info file (the data file itself for the
// in-file rows): the row when the file was valid, else 0 with the defaults.
uint32_t run_reader(uint32_t row, const std::string& path, const std::string& whole, const std::string& name,
                    bool directory, mac_info& info) {
  mac_info read = info;
  read.hfs_name.clear();
  if (!directory) prefill_codes(read);
  const reader_options& options = g_mac.options;
  bool valid = false;
  bool quiet = false;  // not found in a directory table: no warning
  if (row == MAC_ROW_EXCHANGE_UPPER || row == MAC_ROW_EXCHANGE_LOWER || row == MAC_ROW_XINET) {
    valid = apply_table_record(dir_table(row, path), split(whole).base, row == MAC_ROW_XINET, directory, options,
                               read);
    quiet = !valid;
  } else if (directory && (row == MAC_ROW_MACBINARY || row == MAC_ROW_SINGLE || row == MAC_ROW_SFM ||
                           row == MAC_ROW_OSX_HFS || row == MAC_ROW_NONE)) {
    default_reader(whole, name, true, info);
    return row;
  } else {
    file_source file;
    bool in_file = (kFormats[row].flags & MAC_IN_FILE) != 0;
    if (file.open(path, in_file)) {
      switch (row) {
        case MAC_ROW_CAP: valid = read_cap(file, directory, options, read); break;
        case MAC_ROW_NETATALK:
        case MAC_ROW_DOUBLE:
        case MAC_ROW_DAVE:
        case MAC_ROW_OSX_DOUBLE: valid = read_apple_double(file, row, directory, options, read); break;
        case MAC_ROW_ETHERSHARE: valid = read_ethershare(file, directory, options, read); break;
        case MAC_ROW_MACBINARY: valid = read_macbinary(file, options, read); break;
        case MAC_ROW_SINGLE: valid = read_apple_single(file, options, read); break;
        case MAC_ROW_SFM: valid = read_sfm(file, options, read); break;
        default:
          default_reader(whole, name, directory, info);
          return row;
      }
    }
  }
  // A fork HFS cannot hold (4 GiB or more) makes the record unusable.
  if (valid && (read.resource_fork.length > kMaxForkLength || read.data_fork.length > kMaxForkLength)) valid = false;
  if (!valid) {
    if (!quiet && !directory && settings.verbosity > 2) {
      diag_printf("warning: %s doesn't appear to be a %s file\n", path.c_str(), kFormats[row].description);
    }
    default_reader(whole, name, directory, info);
    return 0;
  }
  if (read.hfs_name.empty()) read.hfs_name = unix_to_hfs_name(name);
  info = read;
  return row;
}

std::string row_path(uint32_t row, const std::string& whole) {
  return (kFormats[row].flags & MAC_IN_FILE) ? whole : info_path(row, whole);
}

// Rows whose resource path is a container (a header or the data file
// itself) rather than the resource fork alone.
bool resource_in_container(uint32_t row) {
  switch (row) {
    case MAC_ROW_NETATALK:
    case MAC_ROW_DOUBLE:
    case MAC_ROW_ETHERSHARE:
    case MAC_ROW_MACBINARY:
    case MAC_ROW_SINGLE:
    case MAC_ROW_DAVE:
    case MAC_ROW_OSX_DOUBLE:
      return true;
    default:
      return false;
  }
}

// Reads a mapping or magic file line by line. A line beyond the bound ends
// the run, as in every other list file: what follows it could not be read
// as lines.
template <class Handle>
std::optional<mac_error> read_lines(const std::string& path, const char* cannot_open, Handle handle) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return mac_error{errno, cannot_open};
  std::string line;
  line_status status;
  unsigned long number = 0;
  while ((status = read_bounded_line(file, line)) == line_status::line) {
    number++;
    handle(line);
  }
  int error = errno;
  std::fclose(file);
  if (status == line_status::too_long) {
    char text[64];
    std::snprintf(text, sizeof text, ": line %lu is longer than %lu bytes", number + 1,
                  (unsigned long)kMaxInputLine);
    return mac_error{0, path + text};
  }
  if (status == line_status::error) return mac_error{error, cannot_open};
  return std::nullopt;
}

}  // namespace

const mac_format& mac_format_row(uint32_t row) { return kFormats[row < MAC_ROW_COUNT ? row : 0]; }

uint32_t mac_rows_from_formats(unsigned formats) {
  uint32_t rows = 0;
  for (size_t bit = 0; bit < sizeof kFormatRows / sizeof kFormatRows[0]; bit++) {
    if ((formats >> bit) & 1u) rows |= kFormatRows[bit];
  }
  return rows;
}

std::optional<mac_error> mac_init(const std::string& mapping_file, uint16_t finder_flags, uint32_t row_mask) {
  g_mac.get() = mac_state{};
  g_mac.rows = row_mask & ((1u << MAC_ROW_COUNT) - 2);  // row 0 is the fallback, never selected
  g_mac.options.icon_position = settings.icon_position;
  g_mac.options.utc_offset = local_utc_offset();
  // PC Exchange clusters are 512 bytes unless "-cluster-size" says otherwise;
  // the driver sets that value only when it may print its warning, so a
  // quiet run must not read FINDER.DAT without the cluster gaps.
  g_mac.cluster_size = settings.cluster_size > 0 ? settings.cluster_size : kDefaultClusterSize;
  g_mac.magic_first = settings.hfs_magic_first;
  if (!settings.hfs_magic.empty()) {
    auto error = read_lines(settings.hfs_magic, "unable to open magic file", [](const std::string& line) {
      magic_test test;
      if (parse_magic_line(line, test)) g_mac.magic.add(test);
    });
    if (error) return error;
    g_mac.has_magic = true;
  }
  g_mac.mapping.reset(settings.hfs_creator, settings.hfs_type, 0);
  if (!mapping_file.empty()) {
    auto error = read_lines(mapping_file, "unable to open mapping file", [&](const std::string& line) {
      map_row row;
      switch (parse_map_line(line, row)) {
        case map_line_kind::skipped: break;
        case map_line_kind::row:
          row.finder_flags = finder_flags;
          g_mac.mapping.add(row);
          break;
        case map_line_kind::bad:
          warn_code(-1, "error scanning afpfile %s - continuing\n", mapping_file.c_str());
          break;
      }
    });
    if (error) return error;
  }
  return std::nullopt;
}

void mac_fatal(const mac_error& error) {
  errno = error.error_number;
  if (error.message.empty()) fatal_errno("<no error message given>\n");
  fatal_errno("%s\n", error.message.c_str());
}

bool mac_reserved_name(const char* name) { return is_reserved_mac_name(name, g_mac.rows); }

uint32_t mac_find_resource(const std::string& whole_path, const std::string& name, std::string& resource_path) {
  (void)name;
  bool head_read = false;
  uint8_t head[mac_layout::apple_double::kHeadRead];
  size_t head_count = 0;
  uint64_t file_size = 0;
  for (uint32_t row = 1; row < MAC_ROW_COUNT; row++) {
    if (!selected(row)) continue;
    const mac_format& format = kFormats[row];
    if (format.info_name != nullptr) {
      if (!mac_file_usable(info_path(row, whole_path))) continue;
      std::string resource = resource_path_of(row, whole_path);
      if ((format.flags & MAC_NO_RESOURCE_NEEDED) || mac_file_usable(resource)) {
        resource_path = resource;
        return row;
      }
      continue;
    }
    if (!head_read) {
      head_read = true;
      file_source file;
      if (file.open(whole_path, true)) {
        file_size = file.size();
        head_count = file.read(0, head, sizeof head);
      }
    }
    if (head_count == 0) return 0;
    bool yes = row == MAC_ROW_MACBINARY ? looks_like_macbinary(head, head_count, file_size)
                                        : looks_like_apple_single(head, head_count, file_size);
    if (yes) {
      resource_path = whole_path;
      return row;
    }
  }
  return 0;
}

uint32_t mac_file_info(const std::string& whole_path, const std::string& name, uint32_t known_row, mac_info& info) {
  if (known_row != 0 && selected(known_row)) {
    mac_info tried = info;
    if (run_reader(known_row, row_path(known_row, whole_path), whole_path, name, false, tried) == known_row) {
      info = tried;
      return known_row;
    }
  }
  uint32_t answer = 0;
  bool found = false;
  for (uint32_t row = 1; row < MAC_ROW_COUNT && !found; row++) {
    if (!selected(row) || row == known_row || kFormats[row].info_name == nullptr) continue;
    std::string path = info_path(row, whole_path);
    if (!mac_file_usable(path)) continue;
    answer = run_reader(row, path, whole_path, name, false, info);
    found = true;
  }
  if (!found) default_reader(whole_path, name, false, info);
  // Another row answered than the one whose file became the associated
  // entry: a fork location it read lies in its own file, not in that one,
  // and must not be applied to it. The associated file is then the fork as
  // a whole, unless it was a container (a header, or the data file itself)
  // that turned out invalid: then the fork is empty and the entry goes.
  info.resource_fork = resource_in_container(known_row) ? fork_place{true, 0, 0} : fork_place{};
  info.data_fork = fork_place{};
  return answer;
}

uint32_t mac_dir_info(const std::string& given_path, const std::string& name, mac_info& info) {
  // A directory named with a trailing "/" (a path specification) has its
  // metadata beside it all the same; one without a path (a directory the
  // program makes) has none: its "/.AppleDouble/.Parent" would be the host's.
  std::string whole_path = given_path;
  while (whole_path.size() > 1 && whole_path.back() == '/') whole_path.pop_back();
  bool has_source = !whole_path.empty() && whole_path != "/";
  for (uint32_t row = 1; row < MAC_ROW_COUNT && has_source; row++) {
    if (!selected(row) || kFormats[row].info_name == nullptr) continue;
    if (kFormats[row].flags & MAC_DIRECTORY_DEFAULT) continue;
    std::string path = row == MAC_ROW_NETATALK ? whole_path + "/.AppleDouble/.Parent" : info_path(row, whole_path);
    if (!mac_file_usable(path)) continue;
    return run_reader(row, path, whole_path, name, true, info);
  }
  default_reader(whole_path, name, true, info);
  return selected(MAC_ROW_OSX_HFS) ? uint32_t(MAC_ROW_OSX_HFS) : 0;
}

uint32_t mac_root_info(const std::string& path, mac_info& info) {
  for (uint32_t row = 1; row < MAC_ROW_COUNT; row++) {
    if (!selected(row)) continue;
    if (row != MAC_ROW_CAP && row != MAC_ROW_NETATALK && row != MAC_ROW_DOUBLE && row != MAC_ROW_ETHERSHARE &&
        row != MAC_ROW_DAVE && row != MAC_ROW_OSX_DOUBLE) {
      continue;
    }
    mac_info tried = info;
    if (run_reader(row, path, path, split(path).base, true, tried) == row) {
      info = tried;
      return row;
    }
  }
  return 0;
}

void mac_forget_dir(const std::string& dir_path) {
  std::string prefix = dir_path.empty() || dir_path.back() == '/' ? dir_path : dir_path + "/";
  for (uint32_t row : {MAC_ROW_EXCHANGE_UPPER, MAC_ROW_EXCHANGE_LOWER, MAC_ROW_XINET}) {
    g_mac.tables.erase(prefix + kFormats[row].info_name);
  }
}

void mac_print_info(const std::string& source_path, const std::string& iso_name, uint32_t row, const mac_info& info) {
  if (settings.verbosity <= 2) return;
  diag_printf("Name: %s\n", source_path.c_str());
  diag_printf("\tFile type: %s\n", mac_format_row(row).description);
  diag_printf("\tHFS Name: %s\n", info.hfs_name.c_str());
  diag_printf("\tISO Name: %s\n", iso_name.c_str());
  diag_printf("\tCREATOR: %.4s\n", info.creator);
  diag_printf("\tTYPE:\t%.4s\n", info.type);
}
