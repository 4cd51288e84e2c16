// Readers of the Macintosh metadata conventions. Each one reads a metadata
// file (through a mac_source, so it never reads outside the file) into a
// mac_info and says whether the file is valid for its convention; the
// layer (apple.h) chooses the files, names and fallbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "hfs/mac_info.h"
#include "hfs/mac_source.h"

struct reader_options {
  bool icon_position = false;  // "-icon-position"
  long utc_offset = 0;         // seconds east of UTC of the local time
};

/// A Macintosh date (seconds since 1904, local time) as a platform time.
time_t from_mac_date(uint32_t value, long utc_offset);
/// An AppleSingle/AppleDouble version 2 date (signed seconds since 2000).
time_t from_y2k_date(uint32_t value, long utc_offset);

/// Type, creator, Finder flags and (with icon_position) the icon position
/// from a 16-byte file Finder record; without icon_position the flag
/// "has been inited" is cleared.
void apply_file_finder(const uint8_t* record, bool icon_position, mac_info& info);
/// Flags and (with icon_position) rectangle, position, view and the two
/// more words from a 20-byte folder Finder record.
void apply_dir_finder(const uint8_t* record, bool icon_position, mac_info& info);

// Each reader leaves info.hfs_name empty when the name is to come from the
// Unix name.
bool read_cap(const mac_source& file, bool directory, const reader_options& options, mac_info& info);
/// Rows 2 (Netatalk: header not checked, entry 7 holds dates), 3, 10, 12.
bool read_apple_double(const mac_source& file, uint32_t row, bool directory, const reader_options& options,
                       mac_info& info);
bool read_ethershare(const mac_source& file, bool directory, const reader_options& options, mac_info& info);
bool read_sfm(const mac_source& file, const reader_options& options, mac_info& info);

/// The recognisers of the in-file conventions, on the first bytes of a file
/// (at most 259) and its whole size: true when the file is one of theirs
/// and every fork it describes lies inside the file.
bool looks_like_macbinary(const uint8_t* head, size_t count, uint64_t file_size);
bool looks_like_apple_single(const uint8_t* head, size_t count, uint64_t file_size);
bool read_macbinary(const mac_source& file, const reader_options& options, mac_info& info);
bool read_apple_single(const mac_source& file, const reader_options& options, mac_info& info);

/// One file of a per-directory table (PC Exchange FINDER.DAT, XINET
/// .HSancillary).
struct table_record {
  std::string hfs_name;
  uint8_t finder[32] = {};
};
/// Keyed by the Unix name folded to lower case (ASCII).
using mac_dir_table = std::unordered_map<std::string, table_record>;

std::string fold_case(const std::string& text);
/// FINDER.DAT: 92-byte records, cluster_size / 92 per cluster, the rest of
/// each cluster skipped (a cluster smaller than a record packs them all).
mac_dir_table read_exchange_table(const mac_source& file, long cluster_size);
mac_dir_table read_xinet_table(const mac_source& file);
/// Looks up a Unix name (for XINET with ":" as "%"); true when found, with
/// the name and Finder record applied.
bool apply_table_record(const mac_dir_table& table, const std::string& unix_name, bool xinet, bool directory,
                        const reader_options& options, mac_info& info);
