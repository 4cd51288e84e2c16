#include "writer/extents.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/diag.h"
#include "diag/fault.h"
#include "run/extension_points.h"
#include "settings/settings.h"
#include "tree/hash.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "tree/walk.h"
#include "writer/layout.h"

namespace {

// Source files (device, inode) whose image copy is patched: never shared by
// content.
run_local<std::vector<std::pair<uint64_t, uint64_t>>> g_unshared_files;
// The pending files took their source paths from their entries.
run_local<bool> g_paths_handed_over;

bool data_kept_unshared(const image_entry* entry) {
  for (const auto& [device, inode] : g_unshared_files) {
    if (entry->device_number == device && entry->inode_number == inode) return true;
  }
  return false;
}

void set_extent(image_entry* entry, uint32_t sector) { put_both32(entry->iso_record + dr::kExtent, sector); }
void set_data_length(image_entry* entry, uint32_t length) {
  put_both32(entry->iso_record + dr::kDataLength, length);
}
uint32_t extent_of(const image_entry* entry) { return get_le32(entry->iso_record + dr::kExtent); }
uint32_t rounded(uint32_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize; }

// A "." or ".." record points at the directory it names, unless it points
// somewhere already. (The root's "." is its own entry, whose sector and size
// the volume descriptor's root record tells too.)
bool place_dot(record_parts& dot, image_dir* target) {
  if (get_le32(dot.iso_record + dr::kExtent) != 0) return false;
  put_both32(dot.iso_record + dr::kExtent, target->dir_sector);
  put_both32(dot.iso_record + dr::kDataLength, rounded(target->dir_size));
  return true;
}

void place_dots(image_dir* dir) {
  if (place_dot(dot_of(*dir), dir) && (dir->tree_flags & DF_DOT_IN_OWN_ENTRY)) {
    dir->own_entry->start_sector = dir->dir_sector;
    dir->own_entry->data_size = rounded(dir->dir_size);
  }
  if (place_dot(dir->dotdot, dir->parent) && dir == image_root) dir_bytes_total += dir->dir_size;
}

// The child directories of one directory by their own entries, so that a
// directory of many subdirectories is placed in linear time.
using child_map = std::unordered_map<const image_entry*, image_dir*>;

maybe_fault place_entry(image_dir* dir, image_entry* entry, const child_map& children) {
  if (extent_of(entry) != 0) return {};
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
    return {};
  }
  if (entry->is_dir()) {
    auto found = children.find(entry);
    image_dir* child = found == children.end() ? nullptr : found->second;
    if (child == nullptr)
      return fault_text("Fatal goof - could not find dir entry for '%s'\n", entry->source_name.c_str());
    set_extent(entry, child->dir_sector);
    entry->start_sector = child->dir_sector;
    entry->data_size = rounded(child->dir_size);
    set_data_length(entry, uint32_t(entry->data_size));
    dir_bytes_total += uint32_t(entry->data_size);
    return file_hash_add(entry);
  }
  if (entry->data_size != 0 && entry->inode_number != TABLE_FILE_INODE && !data_kept_unshared(entry)) {
    for (const data_owner_finder& find : run_hooks.placement.owner_finders) {
      if (image_entry* owner = find(entry)) {
        share_data(entry, owner, false);
        return {};
      }
    }
  }
  if (entry->data_size == 0) {
    set_extent(entry, next_sector);
    return {};
  }
  pending_file file;
  file.entry = entry;
  file.data_offset = entry->data_offset;
  file.size = entry->data_size;
  file.start = next_sector;
  std::string shown;
  if (entry->inode_number == TABLE_FILE_INODE) {
    file.in_memory = true;
    file.data = std::move(entry->side_record().table_text);
    shown = whole_name_of(*dir) + "/" + settings.table_name;
  } else {
    // The path stays with the entry until the tree is released
    // (hand_over_source_paths): one copy of it for each file, not two.
    file.device = entry->device_number;
    file.inode = entry->inode_number;
    if (settings.verbosity > 2) shown = entry->whole_name;
  }
  set_extent(entry, next_sector);
  entry->start_sector = next_sector;
  if (maybe_fault failed = file_hash_add(entry)) return failed;
  advance_next_sector(sectors_for(entry->data_size));
  if (stage_failed()) return {};
  // Trailing gaps: the file stage writes them as zero sectors.
  for (const file_padding& padding : run_hooks.placement.padding) {
    if (padding.pad_after) file.pad_after += padding.pad_after(*dir, *entry);
  }
  advance_next_sector(file.pad_after);
  if (stage_failed()) return {};
  if (settings.verbosity > 2) diag_printf("%d %d %s\n", int(file.start), int(next_sector - 1), shown.c_str());
  pending_files.push_back(std::move(file));
  return {};
}

// The gaps were given up in the middle of the placement (a layout that
// could not be read for a later directory): the gaps already given are
// closed too, so the image has none at all and the sectors counted are the
// sectors written. The files move up, in their order, over the gaps before
// them.
bool close_given_up_gaps() {
  if (run_hooks.padding_in_force()) return false;
  bool any = std::any_of(pending_files.begin(), pending_files.end(),
                         [](const pending_file& file) { return file.pad_after != 0; });
  if (!any) return false;
  uint32_t sector = pending_files.front().start;
  for (auto& file : pending_files) {
    file.pad_after = 0;
    file.start = sector;
    file.entry->start_sector = sector;
    set_extent(file.entry, sector);
    if (!stage_ok(file_hash_add(file.entry))) return true;  // the newest node is the one found
    sector = sector_after(sector, sectors_for(file.size));
  }
  next_sector = sector;
  return true;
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

maybe_fault assign_file_sectors(image_dir* top) {
  const std::vector<file_padding>& paddings = run_hooks.placement.padding;
  // Room for every file with data at once: growing the list step by step
  // would hold the old and the new array together at the peak.
  size_t with_data = 0;
  walk_dirs(top, [&with_data](image_dir* dir) {
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      if (entry->data_size != 0 && !entry->is_dir()) with_data++;
    }
    return walk_step::descend;
  });
  pending_files.reserve(pending_files.size() + with_data);
  maybe_fault failed;
  walk_dirs(top, [&](image_dir* dir) {
    for (const file_padding& padding : paddings) {
      if (padding.enter_directory) padding.enter_directory(*dir, *top);
    }
    child_map children;
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      children.emplace(child->own_entry, child);
    }
    place_dots(dir);
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      failed = place_entry(dir, entry, children);
      // A placement past the last sector number failed the stage already.
      if (failed || stage_failed()) return walk_step::stop;
    }
    return walk_step::descend;
  });
  return failed;
}

void hand_over_source_paths() {
  // Once only: afterwards the entries may be gone.
  if (g_paths_handed_over) return;
  g_paths_handed_over = true;
  for (pending_file& file : pending_files) {
    if (!file.in_memory && file.entry != nullptr && file.source_path.empty()) {
      file.source_path = std::move(file.entry->whole_name);
    }
  }
}

maybe_fault reorder_by_weight(bool* reordered) {
  file_hash_clear();
  *reordered = false;
  if (pending_files.empty()) return {};
  uint32_t sector = pending_files.front().start;
  bool padded = run_hooks.padding_in_force();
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
    sector = sector_after(sector, uint64_t(sectors_for(file.size)) + (padded ? file.pad_after : 0));
    if (stage_failed()) return {};
    if (maybe_fault failed = file_hash_add(file.entry)) return failed;
  }
  *reordered = true;
  return {};
}

void generate_file_layout() {
  if (!stage_ok(assign_file_sectors(image_root)) || stage_failed()) return;
  if (settings.optimize) diag_printf("\n");
  bool moved = close_given_up_gaps();
  if (stage_failed()) return;
  bool reordered = false;
  if (sort_weights_in_use() && (!stage_ok(reorder_by_weight(&reordered)) || stage_failed())) return;
  if (moved || reordered) repoint_shared();
  for (const auto& after : run_hooks.placement.after_placement) after();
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

void add_data_owner_finder(data_owner_finder finder) {
  run_hooks.placement.owner_finders.push_back(std::move(finder));
}

void keep_data_unshared(const image_entry* entry) {
  g_unshared_files.emplace_back(entry->device_number, entry->inode_number);
}
