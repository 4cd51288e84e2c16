// The HFS tree of the image: every directory and file of the image tree that
// HFS shows, with its name, Finder information, dates and the sectors of its
// forks (the data the file stage placed).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "hfs_volume/hfs_volume.h"
#include "model/image_tree.h"

struct hfs_tree_options {
  std::string volume_name;
  /// Source path of the folder to bless (-hfs-bless), or empty.
  std::string bless_path;
  /// Seconds east of UTC of the run's local time (Macintosh dates are local).
  int32_t local_offset = 0;
  /// The run's time, for entries without dates of their own (folders the
  /// program makes, the root).
  time_t now = 0;
  /// The directory that holds directories moved from deep places (Rock
  /// Ridge relocation), or null: HFS shows them where they were found and
  /// leaves this directory out.
  image_dir* relocation_dir = nullptr;
  /// Entries of the tree as estimate_hfs_span() counted them (room is made
  /// for that many at once), or 0 to count them here.
  uint64_t expected_entries = 0;
  /// The first sector of this session's allocation area: a file whose data
  /// lies before it was kept from a previous session and is left out.
  uint32_t first_sector = 0;
};

/// Seconds east of UTC of the run's local time at the run's time (what
/// Macintosh dates are counted in), worked out once per run.
int32_t hfs_local_offset();

/// The volume input for the tree under `root`, files at the sectors they
/// were given; names already made distinct per folder. Files too large for
/// HFS are left out with a warning.
hfs_volume::volume_input make_hfs_tree(image_dir* root, const hfs_tree_options& options);

/// Estimates what choose_allocation() needs before the files are placed.
hfs_volume::span_estimate estimate_hfs_span(image_dir* root, uint64_t files_start);
