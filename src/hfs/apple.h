// The Macintosh file information layer: which of the fourteen server
// conventions describes a file or folder, its resource fork, its type,
// creator, Finder flags, dates and HFS name, and the names the conventions
// keep for themselves.
//
// How the scan uses it (with Apple processing on, after mac_init):
//  - skip every name for which mac_reserved_name() is true;
//  - for a regular file not hidden from HFS, mac_find_resource() may name a
//    resource-fork file: when it is a regular file of more than 0 bytes, it
//    becomes the associated entry of the file, with the row returned as its
//    apple_type;
//  - mac_file_info() fills the file's information (give it the associated
//    entry's row); the entry's data is info.data_fork when known (else the
//    whole file), the associated entry's data info.resource_fork inside the
//    resource path when known (else that whole file). A known fork of 0
//    bytes means the associated entry goes (its HFS details removed). Fork
//    locations are only given for the file the associated entry came from
//    and always lie inside it; no fork reaches 4 GiB;
//  - mac_dir_info() for each directory, mac_forget_dir() when its scan ends.
// Every file is reached through the run's source file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hfs/mac_info.h"

/// Row flags of the format table.
enum mac_format_flag : uint8_t {
  MAC_PER_DIRECTORY = 1,       // one info file for the whole directory
  MAC_IN_FILE = 2,             // the information is inside the file itself
  MAC_SUFFIX = 4,              // info and resource paths follow the whole path
  MAC_NO_RESOURCE_NEEDED = 8,  // the row matches on its info file alone
  MAC_DIRECTORY_DEFAULT = 16,  // the folders' answer when nothing else is found
};

struct mac_format {
  const char* description;  // shown in messages
  uint8_t flags;
  const char* info_name;
  const char* resource_name;
};

/// The format table, indexed by row (mac_row).
const mac_format& mac_format_row(uint32_t row);

/// The rows (bit n for row n) that the format bits of settings.mac_formats
/// select (the bits of driver/options/options.h, in option-table order).
uint32_t mac_rows_from_formats(unsigned formats);

/// A failure of mac_init: what mac_fatal prints, and the error number.
struct mac_error {
  int error_number = 0;
  std::string message;
};

/// Sets the layer up for a run: the selected rows, the magic file
/// (settings.hfs_magic), the default mapping row (settings.hfs_type,
/// settings.hfs_creator, finder_flags) and the mapping file (may be empty).
/// Bad mapping lines are reported and skipped.
std::optional<mac_error> mac_init(const std::string& mapping_file, uint16_t finder_flags, uint32_t row_mask);
/// Ends the run for a mac_init failure.
[[noreturn]] void mac_fatal(const mac_error& error);

/// Whether the scan skips the name (a selected convention's own metadata).
bool mac_reserved_name(const char* name);

/// For a data file: the first selected row that recognises it, with the
/// path of the resource-fork file; 0 when none.
uint32_t mac_find_resource(const std::string& whole_path, const std::string& name, std::string& resource_path);

/// Fills info for a regular file: the row that supplied it (the entry's
/// apple_type), 0 for the defaults. `known_row` is the associated entry's
/// row (0 when there is none). Dates are left as they are when the
/// convention has none (fill them from the file's status first).
uint32_t mac_file_info(const std::string& whole_path, const std::string& name, uint32_t known_row, mac_info& info);
/// The same for a directory.
uint32_t mac_dir_info(const std::string& whole_path, const std::string& name, mac_info& info);
/// "-root-info": the folder information in the named file, read with the
/// selected rows' readers in table order; the row, or 0.
uint32_t mac_root_info(const std::string& path, mac_info& info);

/// Releases what the layer keeps for a directory (its FINDER.DAT or
/// .HSancillary table) once its scan is over.
void mac_forget_dir(const std::string& dir_path);

/// At a verbosity above 2, the details of an entry.
void mac_print_info(const std::string& source_path, const std::string& iso_name, uint32_t row, const mac_info& info);
