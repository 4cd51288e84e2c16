// What the Macintosh layer does at each scan hook (mac_attach.cc registers
// them): reserved names, resource-fork files, Finder information into each
// entry's hfs_info, container forks as byte ranges of their file, and the
// entries hidden from HFS.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

struct image_entry;
struct image_dir;
struct hfs_info_record;

/// A fresh HFS information record, kept for the rest of the run.
hfs_info_record* new_hfs_info();

/// Sets the Macintosh layer up for the run (a bad mapping or magic file
/// ends it).
bool start_mac_layer();
bool reserved_mac_name(const char* name);
/// The resource-fork file of a data file not hidden from HFS, with the row
/// of the convention that found it.
std::optional<std::pair<std::string, int>> resource_fork_file(const image_dir& dir, const char* whole_path,
                                                              const char* name);
/// Whether HFS hides the name (-hide-hfs, -hide-hfs-list, a hidden folder);
/// with `report`, says so at a verbosity above 1.
bool hidden_from_hfs(const image_dir& dir, const std::string& whole_path, const char* name, bool report);
/// The Finder information of a new file or folder entry into its hfs_info;
/// marks it when HFS hides it.
void attach_file_info(image_entry& entry, image_dir& dir, int associated_type, const struct stat& status);
/// A file once its size is set: the forks of a container format become the
/// entry's and its associated entry's data ranges.
void apply_forks(image_entry& entry);
/// Releases the layer's data for a scanned directory.
void forget_scanned_dir(image_dir& dir);
