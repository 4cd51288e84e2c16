// The Macintosh layer's scan hooks: reserved names, resource forks as
// associated entries, Finder information into each entry's hfs_info, the
// forks of container formats (MacBinary, AppleSingle) as byte ranges of their
// file, and the entries hidden from HFS.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/diag.h"
#include "hfs/apple.h"
#include "hfs/mac_info.h"
#include "hfs/mac_names.h"
#include "hfs_link/hfs_marks.h"
#include "hfs_link/hfs_tree.h"
#include "hfs_link/mac_scan.h"
#include "hfs_volume/names.h"
#include "iso9660/bytes.h"
#include "model/image_tree.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "tree/match.h"

namespace {

// Fork places read for a data file by its file_info hook, applied by its file
// hook (once the scan has set the entry's size from its status).
struct fork_places {
  fork_place data;
  fork_place resource;
};
run_local<std::unordered_map<const image_entry*, fork_places>> g_forks;

// The run's HFS information records, in blocks that never move (the tree
// points at them): one per scanned file, so no allocation of its own each.
// A tree of a million files holds a million records: keep them this small.
static_assert(sizeof(hfs_info_record) <= 32);
struct record_pool {
  static constexpr size_t kBlock = 1024;
  std::vector<std::unique_ptr<hfs_info_record[]>> blocks;
  size_t used = kBlock;
};
run_local<record_pool> g_records;

}  // namespace

hfs_info_record* new_hfs_info() {
  record_pool& pool = g_records.get();
  if (pool.used == record_pool::kBlock) {
    pool.blocks.push_back(std::make_unique<hfs_info_record[]>(record_pool::kBlock));
    pool.used = 0;
  }
  return &pool.blocks.back()[pool.used++];
}

bool hidden_from_hfs(const image_dir& dir, const std::string& whole_path, const char* name, bool report) {
  if (hfs_hidden_dir(dir)) return true;
  if (pattern_matches(name, LIST_HIDE_HFS) || pattern_matches(whole_path.c_str(), LIST_HIDE_HFS)) {
    if (report && settings.verbosity > 1) diag_printf("Hidden from HFS tree: %s\n", whole_path.c_str());
    return true;
  }
  return false;
}

namespace {

// The record of the information; the name only when `keep_name`.
hfs_info_record* record_from(const mac_info& info, bool keep_name) {
  hfs_info_record* record = new_hfs_info();
  std::memcpy(record->type, info.type, 4);
  std::memcpy(record->creator, info.creator, 4);
  record->finder_flags = info.finder_flags;
  record->icon_x = info.icon_horizontal;
  record->icon_y = info.icon_vertical;
  bool has_window = std::any_of(info.window, info.window + 4, [](int16_t v) { return v != 0; }) ||
                    info.view != 0 || info.dir_extra[0] != 0 || info.dir_extra[1] != 0;
  if (has_window) {
    folder_finder window;
    std::copy(info.window, info.window + 4, window.window);
    window.view = info.view;
    window.scroll[0] = int16_t(info.dir_extra[0]);
    window.scroll[1] = int16_t(info.dir_extra[1]);
    record->set_folder(window);
  }
  // The dates as the volume records them, in the run's local time.
  if (info.create_date != 0) {
    record->create_date = hfs_volume::mac_date(info.create_date, hfs_local_offset());
    record->dates |= hfs_info_record::kHasCreateDate;
  }
  if (info.modify_date != 0) {
    record->modify_date = hfs_volume::mac_date(info.modify_date, hfs_local_offset());
    record->dates |= hfs_info_record::kHasModifyDate;
  }
  if (keep_name) record->set_mac_name(info.hfs_name);
  return record;
}

}  // namespace

void attach_file_info(image_entry& entry, image_dir& dir, int associated_type, const struct stat& status) {
  std::string whole = whole_name_of(entry);
  // An entry hidden from HFS gets no Macintosh information at all.
  if (associated_type == 0 && hidden_from_hfs(dir, whole, entry.source_name.c_str(), true)) {
    mark_hfs_hidden(entry);
    return;
  }
  // The resource-fork entry takes the record of its data file, which is
  // made right after it.
  if (associated_type != 0) return;
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return;
  mac_info info;
  info.create_date = status.st_ctime;
  info.modify_date = status.st_mtime;
  uint32_t row;
  if (S_ISDIR(status.st_mode)) {
    row = mac_dir_info(whole, entry.source_name, info);
  } else {
    uint32_t known = entry.associated_entry != nullptr ? entry.associated_entry->apple_type : 0;
    row = mac_file_info(whole, entry.source_name, known, info);
    if (info.data_fork.known || info.resource_fork.known) g_forks.get()[&entry] = {info.data_fork, info.resource_fork};
  }
  entry.apple_type = row;
  // Most entries take no convention information (row 0) and their name is
  // their source name made an HFS name: the HFS volume derives that again
  // from the entry, and "-mac-name" uses the name only for entries of a
  // convention (a resource-fork entry is one), so the record keeps no copy.
  bool derived_name =
      row == 0 && entry.associated_entry == nullptr && info.hfs_name == unix_to_hfs_name(entry.source_name);
  entry.hfs_info = record_from(info, !derived_name);
  if (entry.associated_entry != nullptr) entry.associated_entry->hfs_info = entry.hfs_info;
  if (settings.verbosity > 2) mac_print_info(whole, entry.source_name, row, info);
}

namespace {

void set_length(image_entry& entry, uint64_t length, uint64_t offset) {
  entry.data_size = length;
  entry.data_offset = uint32_t(offset);
  put_both32(entry.iso_record + dr::kDataLength, uint32_t(length));
}

}  // namespace

// A container's forks: the entry's data is its data fork, the associated
// entry's data the resource fork (a known fork of 0 bytes leaves it empty).
void apply_forks(image_entry& entry) {
  auto found = g_forks.get().find(&entry);
  if (found == g_forks.get().end()) return;
  fork_places forks = found->second;
  g_forks.get().erase(found);
  if (forks.data.known) set_length(entry, forks.data.length, forks.data.offset);
  if (image_entry* resource = entry.associated_entry) {
    if (forks.resource.known) set_length(*resource, forks.resource.length, forks.resource.offset);
  }
}

bool start_mac_layer() {
  std::optional<mac_error> failed = mac_init(settings.hfs_map, 0, mac_rows_from_formats(settings.mac_formats));
  if (failed) mac_fatal(*failed);
  return true;
}

bool reserved_mac_name(const char* name) { return mac_reserved_name(name); }

std::optional<std::pair<std::string, int>> resource_fork_file(const image_dir& dir, const char* whole_path,
                                                              const char* name) {
  if (hidden_from_hfs(dir, whole_path, name, false)) return std::nullopt;
  std::string resource;
  uint32_t row = mac_find_resource(whole_path, name, resource);
  if (row == 0) return std::nullopt;
  return std::make_pair(resource, int(row));
}

void forget_scanned_dir(image_dir& dir) {
  if (has_whole_name(dir)) mac_forget_dir(whole_name_of(dir));
}
