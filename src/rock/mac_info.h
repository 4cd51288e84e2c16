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

/// Fills info for an entry that carries hfs_info; false when nothing is known.
using mac_info_source = bool (*)(const image_entry& entry, mac_file_info& info);

/// Installs the function that reads an entry's Macintosh information; null
/// restores the built-in one.
void set_mac_info_source(mac_info_source source);
/// The Macintosh information of an entry, through the installed source.
bool get_mac_file_info(const image_entry& entry, mac_file_info& info);
