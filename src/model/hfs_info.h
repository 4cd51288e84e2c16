// The Macintosh information of an entry (its HFS information record) and
// the per-directory data of the Macintosh file layer. The tree only carries
// them: the Macintosh layer fills them through the scan's extension points
// (run/extension_points.h), and the Rock Ridge AA entry, the Joliet names
// and the HFS volume read them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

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
  /// Folders (with -icon-position): the window rectangle (top, left,
  /// bottom, right), the view, and the scroll position (vertical,
  /// horizontal) of the folder's Finder information; zero without.
  int16_t folder_window[4] = {};
  uint16_t folder_view = 0;
  int16_t folder_scroll[2] = {};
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
