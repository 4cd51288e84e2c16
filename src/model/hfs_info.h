// The Macintosh information of an entry (its HFS information record) and
// the per-directory data of the Macintosh file layer. The tree only carries
// them: the Macintosh layer fills them through the scan's extension points
// (run/extension_points.h), and the Rock Ridge AA entry, the Joliet names
// and the HFS volume read them.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

/// The window of a folder in its Finder information: the rectangle (top,
/// left, bottom, right), the view and the scroll position (vertical,
/// horizontal).
struct folder_finder {
  int16_t window[4] = {};
  uint16_t view = 0;
  int16_t scroll[2] = {};
};

/// What HFS records of a file or folder: dates, the sizes of the two forks,
/// the Finder information and the Macintosh name. One record may be shared:
/// a directory holds its own entry's, a data entry takes over the record of
/// its associated (resource fork) entry.
struct hfs_info_record {
  time_t create_time = 0;
  time_t modify_time = 0;
  uint64_t data_size = 0;
  uint64_t resource_size = 0;
  /// Four-character codes.
  char type[4] = {};
  char creator[4] = {};
  uint16_t finder_flags = 0;
  /// Where the Finder shows the icon in its folder.
  int16_t icon_x = 0;
  int16_t icon_y = 0;
  /// Folders (with -icon-position): the window the Finder shows the folder
  /// in; none when all of it is zero (files, and folders without it).
  std::unique_ptr<folder_finder> folder;
  /// The Macintosh name (at most 31 characters in the HFS output set);
  /// empty when the file has none of its own.
  std::string mac_name;
};

/// Per-directory data the Macintosh layer keeps while a directory is scanned
/// (a decoder's index of the directory's metadata files). The layer derives
/// its own type; the tree releases it when the directory is dropped.
struct mac_dir_data {
  virtual ~mac_dir_data() = default;
};
