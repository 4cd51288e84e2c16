// What the Rock Ridge area needs to know about a Macintosh file: the type,
// creator and Finder flags of the AA entry and the name used by "-mac-name".
#pragma once

#include <cstdint>
#include <string>

struct image_entry;

struct mac_file_info {
  char type[4] = {};
  char creator[4] = {};
  uint16_t finder_flags = 0;
  /// The Macintosh name; empty when the file has none.
  std::string name;
};

/// The Macintosh information of an entry that carries hfs_info: from the
/// record itself, through the test seam when one is set
/// (run/extension_points.h); false when nothing is known.
bool get_mac_file_info(const image_entry& entry, mac_file_info& info);
