// The Macintosh information of one file or folder, as the convention readers
// find it: what the HFS volume, the Rock Ridge AA entry, the associated
// (resource fork) entries and "-mac-name" take from this layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

/// The rows of the format table: which convention supplied the information.
/// The numbers are what an entry's apple_type holds.
enum mac_row : uint32_t {
  MAC_ROW_NONE = 0,
  MAC_ROW_CAP = 1,
  MAC_ROW_NETATALK = 2,
  MAC_ROW_DOUBLE = 3,
  MAC_ROW_ETHERSHARE = 4,
  MAC_ROW_EXCHANGE_UPPER = 5,
  MAC_ROW_EXCHANGE_LOWER = 6,
  MAC_ROW_XINET = 7,
  MAC_ROW_MACBINARY = 8,
  MAC_ROW_SINGLE = 9,
  MAC_ROW_DAVE = 10,
  MAC_ROW_SFM = 11,
  MAC_ROW_OSX_DOUBLE = 12,
  MAC_ROW_OSX_HFS = 13,
  MAC_ROW_COUNT = 14,
};

/// Where a fork lies inside a source file: `length` bytes from `offset`.
struct fork_place {
  bool known = false;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct mac_info {
  /// The HFS name (at most 31 bytes, in hfs_output_set); empty until set.
  std::string hfs_name;
  char type[4] = {};
  char creator[4] = {};
  uint16_t finder_flags = 0;
  int16_t icon_vertical = 0;
  int16_t icon_horizontal = 0;
  time_t create_date = 0;
  time_t modify_date = 0;
  // Folders only (with "-icon-position"): the window rectangle (top, left,
  // bottom, right), the view and two more Finder words.
  int16_t window[4] = {};
  uint16_t view = 0;
  uint16_t dir_extra[2] = {};
  /// The data fork inside the file's own source file, when it is not the
  /// whole file (MacBinary, AppleSingle).
  fork_place data_fork;
  /// The resource fork inside the resource path that mac_find_resource
  /// named (the associated entry's source file).
  fork_place resource_fork;
};
