#include "writer/extents.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/hash.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "tree/walk.h"
#include "dvd/dvd_layout.h"
#include "writer/layout.h"

namespace {

// Source files (device, inode) whose image copy is patched: never shared by
// content.
run_local<std::vector<std::pair<uint64_t, uint64_t>>> g_unshared_files;

bool data_kept_unshared(const image_entry* entry) {
  for (const auto& [device, inode] : g_unshared_files) {
    if (entry->device_number == device && entry->inode_number == inode) return true;
  }
  return false;
}

// The DVD layout of the chain of directories being placed, if any.
run_local<const dvd::layout*> g_dvd_layout;
// Reading a DVD-Video layout failed: the rest of the run places files as
// without -dvd-video.
run_local<bool> g_dvd_given_up;

void set_extent(image_entry* entry, uint32_t sector) { put_both32(entry->iso_record + dr::kExtent, sector); }
void set_data_length(image_entry* entry, uint32_t length) {
  put_both32(entry->iso_record + dr::kDataLength, length);
}
uint32_t extent_of(const image_entry* entry) { return get_le32(entry->iso_record + dr::kExtent); }
uint32_t rounded(uint32_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize; }

void place_directory_entry(image_entry* entry, image_dir* target) {
  set_extent(entry, target->dir_sector);
  entry->start_sector = target->dir_sector;
  entry->data_size = rounded(target->dir_size);
  set_data_length(entry, uint32_t(entry->data_size));
  file_hash_add(entry);
}

// The child directories of one directory by their own entries, so that a
// directory of many subdirectories is placed in linear time.
using child_map = std::unordered_map<const image_entry*, image_dir*>;

void place_entry(image_dir* dir, image_entry* entry, const child_map& children) {
  if (extent_of(entry) != 0) return;
  // Directories take their extents from the tree's shape only: a directory
  // reached again through a followed link has its own (empty) node, and
  // pointing it at the first one's extent would make a cycle in the image.
  const file_hash_node* node =
      entry->is_dir() ? nullptr : file_hash_find(entry->device_number, entry->inode_number);
  if (node != nullptr) {
    share_data(entry, node->entry, sort_weights_in_use());
    if (settings.verbosity > 2) {
      diag_printf("Cache hit for '%s%s%s'\n", dir->dir_name.c_str(), "/", entry->source_name.c_str());
    }
    return;
  }
  if (entry->is_dir() && entry->is_dot()) {
    place_directory_entry(entry, dir);
    return;
  }
  if (entry->is_dir() && entry->is_dotdot()) {
    if (dir == image_root) dir_bytes_total += dir->dir_size;
    place_directory_entry(entry, dir->parent);
    return;
  }
  if (entry->is_dir()) {
    auto found = children.find(entry);
    image_dir* child = found == children.end() ? nullptr : found->second;
    if (child == nullptr)
      fatal_code(-1, "Fatal goof - could not find dir entry for '%s'\n", entry->source_name.c_str());
    set_extent(entry, child->dir_sector);
    entry->start_sector = child->dir_sector;
    entry->data_size = rounded(child->dir_size);
    set_data_length(entry, uint32_t(entry->data_size));
    dir_bytes_total += uint32_t(entry->data_size);
    file_hash_add(entry);
    return;
  }
  if (entry->data_size != 0 && entry->inode_number != TABLE_FILE_INODE && !data_kept_unshared(entry)) {
    for (const data_owner_finder& find : the_run.owner_finders) {
      if (image_entry* owner = find(entry)) {
        share_data(entry, owner, false);
        return;
      }
    }
  }
  if (entry->data_size == 0) {
    set_extent(entry, next_sector);
    return;
  }
  pending_file file;
  file.entry = entry;
  file.data_offset = entry->data_offset;
  file.size = entry->data_size;
  file.start = next_sector;
  std::string shown;
  if (entry->inode_number == TABLE_FILE_INODE) {
    file.in_memory = true;
    file.data = std::move(entry->table_text);
    shown = whole_name_of(*dir) + "/" + settings.table_name;
  } else {
    file.source_path = entry->whole_name;
    file.device = entry->device_number;
    file.inode = entry->inode_number;
    shown = entry->whole_name;
  }
  set_extent(entry, next_sector);
  entry->start_sector = next_sector;
  file_hash_add(entry);
  advance_next_sector(sectors_for(entry->data_size));
  if (g_dvd_layout != nullptr) {
    file.pad_after = dvd::gap_for_name(*g_dvd_layout, entry->source_name);
    advance_next_sector(file.pad_after);
  }
  if (settings.verbosity > 2) diag_printf("%d %d %s\n", int(file.start), int(next_sector - 1), shown.c_str());
  pending_files.push_back(std::move(file));
}

// Entries sharing a file's data follow it to its sorted place.
void repoint_shared() {
  for (image_entry* entry : the_run.data_sharers) {
    if (entry->is_dir() || entry->data_owner->is_dir()) continue;
    set_extent(entry, entry->data_owner->start_sector);
    entry->start_sector = entry->data_owner->start_sector;
  }
}

}  // namespace

std::vector<image_dir*> iso_directories(image_dir* top) {
  std::vector<image_dir*> dirs;
  walk_dirs(top, [&dirs](image_dir* dir) {
    if (dir->tree_flags & DF_HIDE_ISO) return walk_step::skip_children;
    dirs.push_back(dir);
    return walk_step::descend;
  });
  return dirs;
}

void assign_directory_sectors(image_dir* top) {
  for (image_dir* dir : iso_directories(top)) {
    dir->path_table_index = next_path_index++;
    if (dir->dir_sector == 0) {
      dir->dir_sector = next_sector;
      advance_next_sector(sectors_for(dir->dir_size));
      if (dir->continuation_bytes != 0) advance_next_sector(sectors_for(dir->continuation_bytes));
    }
  }
}

namespace {

// A chain of sibling directories holding a VIDEO_TS directory gets the gaps
// its IFO files announce; the layout serves the whole chain. The directory
// is looked for in the whole chain, not only at its head: DVD trees have
// AUDIO_TS beside VIDEO_TS, and which of the two the scan met first depends
// on the order the source file system lists them in; without the gaps such
// a disc does not play.
std::optional<dvd::layout> read_chain_layout(const image_dir* chain) {
  const image_dir* video_ts = chain;
  while (video_ts != nullptr && whole_name_view(*video_ts).find("VIDEO_TS") == std::string_view::npos)
    video_ts = video_ts->next_sibling;
  if (video_ts == nullptr) return std::nullopt;
  const std::string whole = whole_name_of(*video_ts);
  std::string root = whole.substr(0, whole.size() >= 8 ? whole.size() - 8 : 0);
  if (root.size() > 258) root.resize(258);
  std::optional<dvd::layout> layout = dvd::read_layout(root);
  if (!layout) {
    warn_code(-1, "Unable to make a DVD-Video image.\n");
    g_dvd_given_up = true;
  }
  return layout;
}

}  // namespace

bool dvd_video_in_use() { return settings.dvd_video && !g_dvd_given_up; }

void assign_file_sectors(image_dir* top) {
  // The layout of each chain, read when the walk first reaches the chain.
  std::unordered_map<const image_dir*, std::optional<dvd::layout>> chain_layouts;
  walk_dirs(top, [&](image_dir* dir) {
    g_dvd_layout = nullptr;
    if (dvd_video_in_use()) {
      const image_dir* chain = dir == top || dir->parent == dir ? dir : dir->parent->first_child;
      auto found = chain_layouts.find(chain);
      if (found == chain_layouts.end()) found = chain_layouts.emplace(chain, read_chain_layout(chain)).first;
      if (found->second) g_dvd_layout = &*found->second;
    }
    child_map children;
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      children.emplace(child->own_entry, child);
    }
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next)
      place_entry(dir, entry, children);
    return walk_step::descend;
  });
  g_dvd_layout = nullptr;
}

int reorder_by_weight() {
  file_hash_clear();
  if (pending_files.empty()) return 1;
  uint32_t sector = pending_files.front().start;
  std::stable_sort(pending_files.begin(), pending_files.end(),
                   [](const pending_file& a, const pending_file& b) {
                     if (a.entry->sort_weight != b.entry->sort_weight)
                       return a.entry->sort_weight > b.entry->sort_weight;
                     return a.start < b.start;
                   });
  for (auto& file : pending_files) {
    file.start = sector;
    file.entry->start_sector = sector;
    set_extent(file.entry, sector);
    sector = sector_after(sector, uint64_t(sectors_for(file.size)) + (dvd_video_in_use() ? file.pad_after : 0));
    file_hash_add(file.entry);
  }
  return 0;
}

void generate_file_layout() {
  assign_file_sectors(image_root);
  if (settings.optimize) diag_printf("\n");
  if (sort_weights_in_use() && reorder_by_weight() == 0) repoint_shared();
}

void share_data(image_entry* entry, image_entry* owner, bool lend_weight) {
  // An owner that shares itself passes on its own owner: data has one holder.
  while (owner->data_owner != nullptr) owner = owner->data_owner;
  set_extent(entry, owner->start_sector);
  set_data_length(entry, uint32_t(std::min<uint64_t>(owner->data_size, 0xFFFFFFFF)));
  entry->data_owner = owner;
  the_run.data_sharers.push_back(entry);
  if (lend_weight && !entry->is_dir()) owner->sort_weight = std::max(owner->sort_weight, entry->sort_weight);
}

void add_data_owner_finder(data_owner_finder finder) { the_run.owner_finders.push_back(std::move(finder)); }

void keep_data_unshared(const image_entry* entry) {
  g_unshared_files.emplace_back(entry->device_number, entry->inode_number);
}
