#include "multi/merge.h"

#include <strings.h>

#include <cstring>
#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "diag/diag.h"
#include "run/extension_points.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "multi/prev_session.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "iso9660/susp_layout.h"
#include "tree/relocate.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"

namespace {

// Device number of entries carried over from an old session.
constexpr uint64_t kOldSessionDevice = 32765;
// Old directories nested deeper than this are taken for a hostile image:
// the merge recurses once per level.
constexpr uint32_t kOldDepthLimit = 1000;

struct link_pair {
  uint32_t sector;
  image_entry* entry;
};
run_local<std::vector<link_pair>> g_old_cl_list;
run_local<std::vector<link_pair>> g_old_re_list;
// Old directories already merged, by sector: a directory met twice contains
// itself (or is shared), which no real disc does.
run_local<std::unordered_set<uint32_t>> g_merged_sectors;
// The directory made for each old directory carried over whole.
run_local<std::unordered_map<const image_entry*, image_dir*>> g_old_dirs;

void clear_extent(image_entry* entry) { put_both32(entry->iso_record + dr::kExtent, 0); }

old_status enter_old_directory(const uint8_t* record, uint32_t depth) {
  uint32_t sector = get_le32(record + dr::kExtent);
  old_status status;
  if (!g_merged_sectors.insert(sector).second) {
    status.fault = old_fault::structure;
    status.detail = "the directory at sector " + std::to_string(sector) +
                    " is reached twice (a directory that contains itself)";
  } else if (depth > kOldDepthLimit) {
    status.fault = old_fault::structure;
    status.detail = "directories nested deeper than " + std::to_string(kOldDepthLimit) + " levels";
  }
  return status;
}

image_entry* make_old_entry(old_record& record) {
  auto* entry = new image_entry;
  std::memcpy(entry->iso_record, record.record, sizeof entry->iso_record);
  entry->start_sector = record.extent;
  entry->data_size = record.size;
  entry->naming_priority = 0;
  entry->inode_number = record.extent;
  entry->device_number = kOldSessionDevice;
  entry->entry_flags = EF_REUSE_TABLE;
  if (!record.area.empty()) {
    entry->rr_area = std::make_unique<uint8_t[]>(record.area.size());
    std::memcpy(entry->rr_area.get(), record.area.data(), record.area.size());
    entry->rr_record_size = entry->rr_area_size = uint32_t(record.area.size());
  }
  entry->source_name = std::move(record.name);
  entry->rr_name_from_nm = record.name_from_nm ? 1 : 0;
  if (!record.table_text.empty()) entry->side_record().table_text = std::move(record.table_text);
  // A file without a sector has no data in the old session to point at; a
  // length would make the writer look for it in the source trees.
  if (!record.is_dir() && record.extent == 0) {
    entry->data_size = 0;
    put_both32(entry->iso_record + dr::kDataLength, 0);
  }
  if (record.identifier.size() > 31 || settings.check_oldnames) {
    uint8_t full[dr::kFixedSize + 256] = {};
    std::memcpy(full, record.record, dr::kFixedSize);
    full[dr::kLength] = uint8_t(std::min<size_t>(255, dr::kFixedSize + record.identifier.size()));
    full[dr::kNameLength] = uint8_t(record.identifier.size());
    std::memcpy(full + dr::kName, record.identifier.data(), record.identifier.size());
    check_old_name(full, entry);
  }
  return entry;
}

old_status read_old_directory(const uint8_t* dir_record, old_entries& entries) {
  std::vector<old_record> records;
  old_status status = read_old_records(*prev_image(), dir_record, prev_read_options(), records);
  if (!status.ok()) return status;
  entries.reserve(records.size());
  for (old_record& record : records) entries.push_back(make_old_entry(record));
  return status;
}

void free_old_entries(old_entries& olds) {
  for (image_entry*& entry : olds) {
    delete entry;
    entry = nullptr;
  }
}

old_status collect_old_links(image_entry* entry) {
  if (entry->rr_area == nullptr) return {};
  std::vector<uint8_t> area(entry->rr_area.get(), entry->rr_area.get() + entry->rr_area_size);
  return old_rr_links(
      *prev_image(), area, [&](uint32_t sector) { g_old_cl_list.push_back({sector, entry}); },
      [&]() { g_old_re_list.push_back({entry->start_sector, entry}); });
}

// The links of an old "." or "..", read for their faults only: such a record
// is no moved directory nor its placeholder, and it is kept as no entry.
old_status check_old_links(const image_entry* entry) {
  if (entry->rr_area == nullptr) return {};
  std::vector<uint8_t> area(entry->rr_area.get(), entry->rr_area.get() + entry->rr_area_size);
  return old_rr_links(*prev_image(), area, [](uint32_t) {}, [] {});
}

void link_into(image_dir* dir, image_entry* entry) {
  entry->containing_dir = dir;
  push_entry(dir, entry);
}

old_status merge_old_directory(image_entry* old_dir, image_dir* parent);

bool is_relocation_name(const std::string& name) {
  return strcasecmp(name.c_str(), "rr_moved") == 0 || strcasecmp(name.c_str(), ".rr_moved") == 0;
}

}  // namespace

int match_old_entry(old_entries& olds, image_entry* entry, image_entry** out, old_status* fault) {
  if (out != nullptr) *out = nullptr;
  if (!olds.indexed) {
    for (size_t i = 0; i < olds.size(); i++) {
      if (olds[i] != nullptr && !olds[i]->is_dot_name()) olds.by_name[olds[i]->source_name].push_back(i);
    }
    olds.indexed = true;
  }
  auto named = olds.by_name.find(entry->source_name);
  if (named == olds.by_name.end()) return 0;
  size_t index = olds.size();
  for (size_t slot : named->second) {
    if (olds[slot] != nullptr) {
      index = slot;
      break;
    }
  }
  if (index == olds.size()) return 0;
  image_entry* old = olds[index];
  int result = entry->is_dir() ? 2 : 1;
  // The new file keeps the old data only when it is the same file: an old
  // directory's records are no file's data.
  if (result == 1 && !old->is_dir()) {
    bool same = true;
    if (old->rr_area != nullptr) {
      struct stat link_status = {};
      bool have_status = !entry->whole_name.empty() && lstat_adjusted(entry->whole_name.c_str(), &link_status) == 0;
      std::vector<uint8_t> area(old->rr_area.get(), old->rr_area.get() + old->rr_area_size);
      bool same_type = true;
      old_status status = old_rr_compare(*prev_image(), area, link_status, &same, &same_type);
      if (!status.ok()) {
        if (fault != nullptr) *fault = status;
        return -1;
      }
      if (!have_status) same = false;
      if (same_type && have_status) entry->entry_flags |= EF_REUSE_TABLE;
    }
    if (same && old->data_size == entry->data_size &&
        std::memcmp(old->iso_record + dr::kDate, entry->iso_record + dr::kDate, 7) == 0) {
      std::memcpy(entry->iso_record + dr::kExtent, old->iso_record + dr::kExtent, 8);
      entry->entry_flags |= EF_REUSE_TABLE;
    }
  }
  olds[index] = nullptr;
  if (out != nullptr) {
    *out = old;
  } else {
    delete old;
  }
  return result;
}

old_status merge_previous_session(image_dir* dir, const uint8_t* old_record) {
  old_status status = enter_old_directory(old_record, dir->depth);
  if (!status.ok()) return status;
  old_entries olds;
  status = read_old_directory(old_record, olds);
  for (image_entry* entry = dir->entries; entry != nullptr && status.ok(); entry = entry->next) {
    image_entry* old = nullptr;
    if (match_old_entry(olds, entry, &old, &status) < 0) break;
    if (old != nullptr && old->is_dir() && entry->is_dir()) {
      image_dir* child = dir->first_child;
      while (child != nullptr && child->own_entry != entry) child = child->next_sibling;
      if (child != nullptr) status = merge_previous_session(child, old->iso_record);
    }
    delete old;
  }
  if (status.ok()) status = merge_remaining_entries(dir, olds);
  free_old_entries(olds);
  return status;
}

old_status merge_remaining_entries(image_dir* dir, old_entries& olds) {
  size_t table_index = olds.size();
  uint32_t table_extent = 0;
  image_entry* previous_associated = nullptr;
  for (size_t i = 0; i < olds.size(); i++) {
    image_entry* entry = olds[i];
    if (entry == nullptr) continue;
    if (!entry->source_name.empty()) {
      if (entry->whole_name.empty()) entry->whole_name = dir->dir_name + "/" + entry->source_name;
      if (entry->source_name == settings.table_name) {
        table_index = i;
        table_extent = get_le32(entry->iso_record + dr::kExtent);
        continue;
      }
    }
    bool associated = (entry->flags() & dr::kFlagAssociated) != 0;
    if (previous_associated != nullptr && !associated &&
        previous_associated->name_length() == entry->name_length() &&
        std::memcmp(previous_associated->iso_name(), entry->iso_name(), entry->name_length()) == 0) {
      entry->associated_entry = previous_associated;
      previous_associated->entry_flags |= EF_HIDE_JOLIET;
    }
    previous_associated = associated ? entry : nullptr;
    // "." and ".." of an old directory belong to the new one; any other
    // record under those names would stand for the directory itself.
    if (entry->is_dot_name()) {
      delete entry;
      olds[i] = nullptr;
      continue;
    }
    if (entry->is_dir()) {
      bool adopt = dir == image_root && relocation_dir == nullptr && is_relocation_name(entry->source_name);
      old_status merged = merge_old_directory(entry, dir);
      if (!merged.ok()) return merged;
      // The old relocation directory stays the relocation directory, so that
      // the links of the directories it holds are renewed.
      if (adopt) {
        relocation_dir = g_old_dirs[entry];
        relocation_dir->tree_flags |= DF_HIDE_JOLIET;
        entry->entry_flags |= EF_HIDE_JOLIET;
      }
    }
    link_into(dir, entry);
    olds[i] = nullptr;
  }
  if (table_index == olds.size()) return {};
  image_entry* table = olds[table_index];
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->source_name == settings.table_name) continue;
    if ((entry->entry_flags & EF_REUSE_TABLE) == 0) return {};  // the array release drops the old table
  }
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->source_name == settings.table_name) {
      std::fprintf(stderr, "Should never get here\n");
      put_both32(entry->iso_record + dr::kExtent, table_extent);
      return {};
    }
  }
  link_into(dir, table);
  olds[table_index] = nullptr;
  return {};
}

namespace {

old_status merge_old_directory(image_entry* old_dir, image_dir* parent) {
  auto* dir = new image_dir;
  dir->own_entry = old_dir;
  dir->parent = parent;
  dir->depth = parent->depth + 1;
  append_child(parent, dir);
  g_old_dirs[old_dir] = dir;
  dir->dir_name = parent->dir_name + "/" + old_dir->source_name;
  dir->side_record().whole_name = dir->dir_name;
  old_status status = enter_old_directory(old_dir->iso_record, dir->depth);
  if (!status.ok()) return status;
  old_entries olds;
  status = read_old_directory(old_dir->iso_record, olds);
  if (!status.ok()) {
    free_old_entries(olds);
    return status;
  }
  for (size_t i = 0; i < olds.size(); i++) {
    image_entry* entry = olds[i];
    entry->entry_flags |= EF_REUSE_TABLE;
    if (entry->is_dir()) {
      // Only the first two records can be the directory's own "." and "..";
      // they are placed with the new directory.
      bool own_dot = i < 2 && entry->is_dot_name() &&
                     (dir->tree_flags & (entry->is_dot() ? DF_HAS_DOT : DF_HAS_DOTDOT)) == 0;
      if (!own_dot) continue;
      // They bring their old Rock Ridge bytes; the extent is the new one.
      clear_extent(entry);
      status = check_old_links(entry);
      if (!status.ok()) break;
      keep_dot_record(dir, *entry);
      continue;  // the entry is released with the array
    } else if (entry->is_dot_name()) {
      continue;  // released with the array
    }
    status = collect_old_links(entry);
    if (!status.ok()) break;
    entry->whole_name = dir->side->whole_name + "/" + entry->source_name;
    link_into(dir, entry);
    olds[i] = nullptr;
  }
  if (status.ok()) status = collect_old_links(old_dir);
  if (status.ok()) {
    clear_extent(old_dir);
    status = merge_remaining_entries(dir, olds);
  }
  free_old_entries(olds);
  return status;
}

}  // namespace

namespace {

// A moved directory of a previous session whose placeholder is gone: the new
// scan relocated that directory again (into a relocation directory of
// another name), so the old copy is linked from nowhere. It is left out of
// every tree and takes no sectors in the new session.
void hide_unlinked_moved_copy(image_entry* entry) {
  entry->entry_flags |= EF_HIDE_ISO | EF_HIDE_JOLIET;
  auto made = g_old_dirs.find(entry);
  if (made == g_old_dirs.end()) return;
  // The whole subtree, as a hidden directory's: no sizes, no sectors.
  std::vector<image_dir*> pending{made->second};
  while (!pending.empty()) {
    image_dir* dir = pending.back();
    pending.pop_back();
    dir->tree_flags |= DF_HIDE_ISO | DF_HIDE_JOLIET;
    dir->dot.entry_flags |= EF_HIDE_ISO | EF_HIDE_JOLIET;
    dir->dotdot.entry_flags |= EF_HIDE_ISO | EF_HIDE_JOLIET;
    for (image_entry* each = dir->entries; each != nullptr; each = each->next) {
      each->entry_flags |= EF_HIDE_ISO | EF_HIDE_JOLIET;
    }
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) pending.push_back(child);
  }
}

}  // namespace

void link_old_relocations() {
  run_hooks.after_relocation_links.push_back(fix_old_relocation_links);
  // The first CL entry for each sector, and the entries of the relocation
  // directory, so that pairing stays linear in the number of links.
  std::unordered_map<uint32_t, image_entry*> first_cl;
  for (const link_pair& cl : g_old_cl_list) first_cl.emplace(cl.sector, cl.entry);
  std::unordered_set<const image_entry*> relocated;
  if (relocation_dir != nullptr) {
    for (image_entry* entry = relocation_dir->entries; entry != nullptr; entry = entry->next) relocated.insert(entry);
  }
  for (link_pair& re : g_old_re_list) {
    auto cl = first_cl.find(re.sector);
    if (cl == first_cl.end()) {
      if (relocated.count(re.entry) == 0) hide_unlinked_moved_copy(re.entry);
      continue;
    }
    re.entry->side_record().placeholder = cl->second;
    re.entry->containing_dir = cl->second->containing_dir;
    if (relocated.count(re.entry) != 0) {
      re.entry = nullptr;
      continue;
    }
    // An old relocation directory of another name (-hide-rr-moved changed
    // between sessions) is shown by Joliet and UDF no more than
    // relocation_dir: its directories show at their true place.
    auto made = g_old_dirs.find(re.entry);
    if (made != g_old_dirs.end() && made->second->parent != nullptr) {
      image_dir* moved_to = made->second->parent;
      moved_to->tree_flags |= DF_HIDE_JOLIET;
      if (moved_to->own_entry != nullptr) moved_to->own_entry->entry_flags |= EF_HIDE_JOLIET;
    }
  }
}

maybe_fault fix_old_relocation_links() {
  for (const link_pair& re : g_old_re_list) {
    image_entry* entry = re.entry;
    if (entry == nullptr || (entry->entry_flags & EF_HIDE_ISO)) continue;
    image_dir* moved = relocation_dir != nullptr ? relocation_dir->first_child : nullptr;
    while (moved != nullptr && moved->own_entry != entry) moved = moved->next_sibling;
    // A relocation directory of another name (-hide-rr-moved changed between
    // sessions) is an ordinary old directory now; its directories are found
    // where the merge made them.
    if (moved == nullptr) {
      auto made = g_old_dirs.find(entry);
      if (made != g_old_dirs.end()) moved = made->second;
    }
    if (moved == nullptr) return fault_text("Unable to locate directory parent\n");
    if (entry->containing_dir == nullptr || entry->placeholder() == nullptr) continue;
    dot_record& dotdot = moved->dotdot;
    if (dotdot.rr_area != nullptr) {
      uint8_t* pl = find_susp_entry(dotdot.rr_area.get(), dotdot.rr_area_size, "PL");
      if (pl != nullptr && pl[susp::kLength] >= rrip::pl::kLength)
        put_both32(pl + rrip::pl::kExtent, entry->containing_dir->dir_sector);
    }
    image_entry* placeholder = entry->placeholder();
    if (placeholder->rr_area != nullptr) {
      uint8_t* cl = find_susp_entry(placeholder->rr_area.get(), placeholder->rr_area_size, "CL");
      if (cl != nullptr && cl[susp::kLength] >= rrip::cl::kLength) put_both32(cl + rrip::cl::kExtent, moved->dir_sector);
    }
  }
  g_old_cl_list.clear();
  g_old_re_list.clear();
  return {};
}
