// Every place where a subsystem attaches to the run: the scan of the source
// trees, the placement and writing of the file data, and the seams tests use
// to force what the platform rarely gives. A subsystem registers its
// functions here at the start of the run (they are made fresh with the run,
// like every run_local); the tree and the writer call them at fixed steps
// and know nothing of who is behind them. With nothing registered, the scan
// and the file stage do exactly what they do on their own.
//
// Who uses which point today:
//   scan.weight           the DVD-Video layout (files of VIDEO_TS lead the data)
//   placement.padding     the DVD-Video layout (gaps after title-set files)
//   placement.owner_finders  content sharing (identical files share one copy)
//   after_relocation_links   the previous-session merge (old relocated directories)
// The rest is open for the Macintosh file layer and its HFS volume: reserved
// names, resource forks as associated entries, file and folder information,
// and a volume laid out behind the file data.
//
// The hooks run on the scanning thread and the writing thread, one at a time,
// in the order they were registered.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/fault.h"
#include "run/run_local.h"

struct image_dir;
struct image_entry;
struct mac_file_info;
struct content_digests;

/// A file that goes with a regular file of the scan (a resource fork kept
/// beside it): it enters the directory first, as an associated entry of the
/// same name, with this Macintosh type.
struct associated_file {
  std::string path;
  int mac_type = 0;
};

/// The scan of the source trees (tree/scan.cc, tree/tree.cc).
struct scan_hooks {
  /// A name of a source directory that a subsystem keeps for its own data:
  /// skipped silently, before the exclude lists are consulted.
  std::vector<std::function<bool(const image_dir& dir, const char* name)>> reserved_name;
  /// For a regular file (not itself an associated file), a separate file to
  /// insert first as its associated entry. It is inserted only when it is a
  /// regular file of more than 0 bytes that both stat calls find.
  std::vector<std::function<std::optional<associated_file>(const image_dir& dir, const char* whole_path,
                                                           const char* name)>>
      find_associated;
  /// File or folder information to attach to a new entry (any name but the
  /// dot names), after its record holds its date: `associated_type` is the
  /// type given to insert_entry (0 for an ordinary entry), `lstat_status` the
  /// entry's own status. An associated entry has already been linked.
  std::vector<std::function<void(image_entry& entry, image_dir& dir, int associated_type,
                                 const struct stat& lstat_status)>>
      file_info;
  /// A directory entry of the scan, once its size and name are set and
  /// before a deep directory is relocated.
  std::vector<std::function<void(image_entry& entry)>> directory;
  /// An ordinary entry that is no directory, after its descent (none) and
  /// before its Rock Ridge area is made.
  std::vector<std::function<void(image_entry& entry)>> file;
  /// A directory the program makes itself (graft points, find_or_make_dir
  /// without an entry): its new entry, once its Rock Ridge area is made.
  std::vector<std::function<void(image_entry& entry, image_dir* parent)>> made_directory;
  /// The scan of a directory is over (release per-directory data).
  std::vector<std::function<void(image_dir& dir)>> directory_scanned;
  /// The sort weight of a new entry before the sort list is consulted,
  /// given the weight so far. A weight that differs from its directory's
  /// default switches the sorted placement on, as -sort does.
  std::vector<std::function<int32_t(const image_entry& entry, const image_dir& dir, int32_t weight)>> weight;
};

/// Finds an entry that already holds the same data as `entry` (a regular
/// file with a source path and data), or returns null. A finder that misses
/// may remember `entry` as a later holder: it is placed right after.
using data_owner_finder = std::function<image_entry*(image_entry* entry)>;

/// Sectors left free after some files' data (pending_file::pad_after): the
/// file stage writes them as zeros.
struct file_padding {
  /// The placement walk reaches a directory (`top` is where it started).
  std::function<void(const image_dir& dir, const image_dir& top)> enter_directory;
  /// The gap after one file's data, in sectors.
  std::function<uint32_t(const image_dir& dir, const image_entry& entry)> pad_after;
  /// Whether the gaps given are still kept (a subsystem may give up on its
  /// layout in the middle of the run): when none is, the placement closes
  /// the gaps given before, and the sorted placement and the write leave
  /// them out.
  std::function<bool()> in_force;
};

/// The file stage (writer/extents.cc, writer/filedata.cc).
struct placement_hooks {
  /// Consulted in order by the file placement after the hard-link table.
  std::vector<data_owner_finder> owner_finders;
  std::vector<file_padding> padding;
  /// The generate step of the file stage, after every file has its place
  /// (and the sorted placement ran): a volume laid out behind the file data
  /// may append pending files and advance next_sector here.
  std::vector<std::function<void()>> after_placement;
  /// The write step of the file stage: before the file data, and after it
  /// (before the statistics).
  std::vector<std::function<void(std::FILE* out)>> before_file_data;
  std::vector<std::function<void(std::FILE* out)>> after_file_data;
};

/// Seams that tests (and only tests) fill; begin_fresh_run() keeps them for
/// the run a test starts, reset_run() clears them.
struct test_seams {
  /// Reads the Macintosh information of an entry instead of the built-in
  /// source; false when nothing is known.
  std::function<bool(const image_entry& entry, mac_file_info& info)> mac_info;
  /// Runs on every digest pair of a file before it is used (a test forces an
  /// MD5 collision with it).
  std::function<void(content_digests& digests)> digest;
};

struct extension_points {
  scan_hooks scan;
  placement_hooks placement;
  /// After the relocation links of this session are written: links of
  /// directories relocated by an earlier session. A fault fails the stage.
  std::vector<std::function<maybe_fault()>> after_relocation_links;
  test_seams seams;

  /// True when some padding is registered and in force.
  bool padding_in_force() const;
};

/// The extension points of the run.
extern run_local<extension_points> run_hooks;
