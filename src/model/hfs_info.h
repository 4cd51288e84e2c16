// The Macintosh information of an entry (its HFS information record) and
// the per-directory data of the Macintosh file layer. The tree only carries
// them: the Macintosh layer fills them through the scan's extension points
// (run/extension_points.h), and the Rock Ridge AA entry, the Joliet names
// and the HFS volume read them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// The window of a folder in its Finder information: the rectangle (top,
/// left, bottom, right), the view and the scroll position (vertical,
/// horizontal).
struct folder_finder {
  int16_t window[4] = {};
  uint16_t view = 0;
  int16_t scroll[2] = {};
};

/// What HFS records of a file or folder beyond its dates and Finder flags:
/// the Macintosh name and a folder's window. Few entries have either, so
/// the record keeps them apart.
struct hfs_info_extra {
  /// The Macintosh name (at most 31 characters in the HFS output set);
  /// empty when the file has none of its own.
  std::string mac_name;
  /// Folders (with -icon-position): the window the Finder shows the folder
  /// in; none when all of it is zero.
  std::optional<folder_finder> folder;
};

/// What HFS records of a file or folder: dates, the Finder information and
/// the Macintosh name. The sizes of the forks are those of the entry and of
/// its associated entry. A tree holds one per scanned file, so the record
/// is small and its rare parts lie apart. One record may be shared: a
/// directory holds its own entry's, a data entry takes over the record of
/// its associated (resource fork) entry; the Macintosh layer owns them all
/// for the run (the tree holds plain pointers).
struct hfs_info_record {
  /// Macintosh dates (seconds since 1904 in the run's local time), each
  /// where `dates` has its bit: the volume gives the others the run's time.
  uint32_t create_date = 0;
  uint32_t modify_date = 0;
  static constexpr uint8_t kHasCreateDate = 0x01;
  static constexpr uint8_t kHasModifyDate = 0x02;
  uint8_t dates = 0;
  /// Four-character codes.
  char type[4] = {};
  char creator[4] = {};
  uint16_t finder_flags = 0;
  /// Where the Finder shows the icon in its folder.
  int16_t icon_x = 0;
  int16_t icon_y = 0;

  /// The Macintosh name; empty when the file has none of its own.
  const std::string& mac_name() const {
    static const std::string none;
    return extra_ ? extra_->mac_name : none;
  }
  /// The folder's window, or null.
  const folder_finder* folder() const { return extra_ && extra_->folder ? &*extra_->folder : nullptr; }
  void set_mac_name(std::string name) {
    if (name.empty() && !extra_) return;
    extra().mac_name = std::move(name);
  }
  void set_folder(const folder_finder& window) { extra().folder = window; }

 private:
  hfs_info_extra& extra() {
    if (!extra_) extra_ = std::make_unique<hfs_info_extra>();
    return *extra_;
  }
  /// The Macintosh name and the folder window; null when there are neither.
  std::unique_ptr<hfs_info_extra> extra_;
};

/// Per-directory data the Macintosh layer keeps while a directory is scanned
/// (a decoder's index of the directory's metadata files). The layer derives
/// its own type; the tree releases it when the directory is dropped.
struct mac_dir_data {
  virtual ~mac_dir_data() = default;
};
