/*
 * Turns the image tree into the flat entry list the HFS volume is laid out from, and estimates its
 * size before files are placed. make_hfs_tree walks folders with an explicit stack and appends
 * each shown entry after its folder, with the folder's index as parent. Names come from
 * hfs_name_for, Finder data and dates from the entry's record, and fork sectors from the entry
 * that holds the data. Relocated directories are put back where their placeholders stand, and the
 * relocation directory itself is skipped. The local time offset is worked out once and cached per
 * run.
 */
#include "hfs_link/hfs_tree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "diag/diag.h"
#include "hfs/mac_names.h"
#include "hfs_link/hfs_link.h"
#include "hfs_link/hfs_marks.h"
#include "hfs_volume/names.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "tree/tree.h"

namespace {

bool is_associated(const image_entry& entry) { return (entry.flags() & dr::kFlagAssociated) != 0; }

// Whether HFS shows the entry at all: scanned files and folders (their
// record is set) that are not hidden from it; no resource-fork entries
// (they become the forks of their files).
bool shown_in_hfs(const image_entry& entry) {
  // Associated entries are resource forks; they become the resource fork of their file rather than
  // entries of their own.
  if (is_associated(entry) || is_hfs_hidden(entry)) return false;
  // A directory shows even without a record; a file without a record is left out.
  return entry.is_dir() || entry.hfs_info != nullptr;
}

// Follows data_owner links to the entry that really holds shared data. For example, a copy owned
// by plain.txt at sector 40 reports sector 40.
const image_entry& data_holder(const image_entry& entry) {
  const image_entry* holder = &entry;
  while (holder->data_owner != nullptr) holder = holder->data_owner;
  return *holder;
}

hfs_volume::fork_extent fork_of(const image_entry* entry) {
  // An absent or empty fork gets a zero extent, so a zero-length file points at no sector even
  // when its entry has one.
  if (entry == nullptr || entry->data_size == 0) return {};
  // Only the sector comes from the holder; the length stays the entry's own.
  return {data_holder(*entry).start_sector, entry->data_size};
}

std::array<uint8_t, 4> code_of(const char (&code)[4], const std::string& fallback) {
  std::array<uint8_t, 4> out{};
  // Four zero bytes count as unset, and then the fallback setting is used, padded with spaces to
  // four bytes: a fallback "TXT" gives "TXT ". Any nonzero byte makes the record's four bytes win
  // as they are.
  bool empty = std::all_of(code, code + 4, [](char c) { return c == 0; });
  for (size_t i = 0; i < 4; i++) {
    out[i] = uint8_t(empty ? (i < fallback.size() ? fallback[i] : ' ') : code[i]);
  }
  return out;
}

void fill_details(hfs_volume::entry& out, const image_entry& entry, const hfs_tree_options& options) {
  const hfs_info_record* record = entry.hfs_info;
  out.name = hfs_name_for(record != nullptr ? record->mac_name() : std::string(), entry.source_name);
  // Both dates start at the run's time, so an entry with no record, or whose record lacks a date
  // bit, still gets one.
  out.created = out.modified = hfs_volume::mac_date(options.now, options.local_offset);
  if (record == nullptr) return;
  out.finder_flags = record->finder_flags;
  out.icon_v = record->icon_y;
  out.icon_h = record->icon_x;
  // The bits decide, not the value: a recorded date of 0 is kept.
  if (record->dates & hfs_info_record::kHasCreateDate) out.created = record->create_date;
  if (record->dates & hfs_info_record::kHasModifyDate) out.modified = record->modify_date;
}

run_local<std::optional<int32_t>> g_local_offset;

}  // namespace

int32_t hfs_local_offset() {
  std::optional<int32_t>& offset = g_local_offset.get();
  // tm_gmtoff is taken at the run's time, not at the moment of the call. Caching it in run-local
  // storage gives every date of the run the same offset.
  if (!offset) {
    time_t now = default_time();
    struct tm local {};
    localtime_r(&now, &local);
    offset = int32_t(local.tm_gmtoff);
  }
  return *offset;
}

std::string hfs_name_for(const std::string& mac_name, const std::string& source_name) {
  std::string name = mac_name.empty() ? unix_to_hfs_name(source_name) : mac_name;
  // Cuts to kHfsNameMax before ':' becomes '%', and an empty result becomes "_". For example,
  // "a:b" gives "a%b".
  if (name.size() > kHfsNameMax) name.resize(kHfsNameMax);
  std::replace(name.begin(), name.end(), ':', '%');
  return name.empty() ? std::string(1, '_') : name;
}

hfs_volume::volume_input make_hfs_tree(image_dir* root, const hfs_tree_options& options) {
  hfs_volume::volume_input input;
  // One allocation for the whole list (and the two Desktop files the volume
  // adds): growing it by doubling would hold two copies at once.
  uint64_t expected = options.expected_entries ? options.expected_entries : estimate_hfs_span(root, 0).catalog_entries;
  // The 3 beyond the estimate cover the root entry pushed below and the two Desktop files.
  input.entries.reserve(expected + 3);
  input.volume_name = options.volume_name;
  hfs_volume::entry top;
  top.folder = true;
  top.name = options.volume_name;
  if (root->own_entry != nullptr) fill_details(top, *root->own_entry, options);
  // fill_details set the name from the root's source name. Setting it again keeps the volume name
  // while the root's dates and Finder data stay.
  top.name = options.volume_name;
  input.entries.push_back(top);
  // A blessed index of 0 is the root folder itself.
  if (!options.bless_path.empty() && has_whole_name(*root) && whole_name_of(*root) == options.bless_path)
    input.blessed = 0;

  // A relocated directory: its placeholder entry stands where it was found.
  std::unordered_map<const image_entry*, image_dir*> moved;
  const image_entry* relocation_entry = nullptr;
  if (image_dir* relocated = options.relocation_dir) {
    relocation_entry = relocated->own_entry;
    for (image_dir* child = relocated->first_child; child != nullptr; child = child->next_sibling) {
      if (child->own_entry != nullptr && child->own_entry->placeholder() != nullptr) {
        // Maps each placeholder to its moved directory, so the walk meets the placeholder in the
        // original parent and descends into the relocated folder from there.
        moved.emplace(child->own_entry->placeholder(), child);
      }
    }
  }

  // Folders wait on a list (no recursion: trees can be deep).
  std::vector<std::pair<image_dir*, uint32_t>> folders{{root, 0}};
  while (!folders.empty()) {
    // Each stack item pairs a folder with its index in input.entries, and that index becomes the
    // parent of its children.
    auto [dir, index] = folders.back();
    folders.pop_back();
    std::unordered_map<const image_entry*, image_dir*> children;
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      // Finds a directory entry's image_dir by its own entry, since the entry list and the child
      // list are separate chains.
      children.emplace(child->own_entry, child);
    }
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      if (entry == relocation_entry && relocation_entry != nullptr) continue;
      image_dir* relocated = nullptr;
      if (entry->entry_flags & EF_RELOCATED) {
        auto found = moved.find(entry);
        if (found != moved.end()) relocated = found->second;
      }
      // A relocation placeholder is checked only for being hidden, because it need not pass
      // shown_in_hfs's directory or record test.
      if (relocated != nullptr ? is_hfs_hidden(*entry) : !shown_in_hfs(*entry)) continue;
      hfs_volume::entry out;
      out.parent = index;
      fill_details(out, *entry, options);
      if (entry->is_dir() || relocated != nullptr) {
        image_dir* folder = relocated;
        if (folder == nullptr) {
          auto found = children.find(entry);
          // A directory entry with no matching image_dir is left out.
          if (found == children.end()) continue;
          folder = found->second;
        }
        out.folder = true;
        // Taken before the push, so this is the index the folder gets; folder_views is keyed on
        // it.
        uint32_t child_index = uint32_t(input.entries.size());
        if (const folder_finder* window = entry->hfs_info != nullptr ? entry->hfs_info->folder() : nullptr) {
          const folder_finder& f = *window;
          hfs_volume::folder_view& view = input.folder_views[child_index];
          std::copy(f.window, f.window + 4, view.window.begin());
          view.view = f.view;
          std::copy(f.scroll, f.scroll + 2, view.scroll.begin());
        }
        input.entries.push_back(std::move(out));
        // The folder's contents come off the stack only after this whole list is done, so children
        // always follow their folder.
        folders.emplace_back(folder, child_index);
        if (!options.bless_path.empty() && has_whole_name(*folder) && whole_name_of(*folder) == options.bless_path) {
          input.blessed = child_index;
        }
        continue;
      }
      const image_entry* resource = entry->associated_entry;
      // Data a previous session holds (an unchanged file of a merged
      // session keeps its old sectors) lies outside this volume.
      auto earlier = [&options](const image_entry* e) {
        // With first_sector 1016, a file whose data or resource starts at 100 or 200 is left out,
        // and one at 1020 stays. Empty forks never count as earlier.
        return e != nullptr && e->data_size > 0 && data_holder(*e).start_sector < options.first_sector;
      };
      if (earlier(entry) || earlier(resource)) continue;
      // Fork lengths must fit in 32 bits; a larger file is left out of HFS only, with a warning.
      if (entry->data_size > 0xFFFFFFFFu || (resource != nullptr && resource->data_size > 0xFFFFFFFFu)) {
        warn_code(-1, "Warning: %s is too large for HFS: not in the HFS volume\n", whole_name_of(*entry).c_str());
        continue;
      }
      // hfs_info is not null here: shown_in_hfs required a record for anything that is not a
      // folder.
      out.type = code_of(entry->hfs_info->type, settings.hfs_type);
      out.creator = code_of(entry->hfs_info->creator, settings.hfs_creator);
      out.data = fork_of(entry);
      out.resource = fork_of(resource);
      input.entries.push_back(std::move(out));
    }
  }
  // The list holds each folder's entries after the folder itself, so
  // parents come before their children as the volume needs.
  hfs_volume::make_names_distinct(input);
  return input;
}

hfs_volume::span_estimate estimate_hfs_span(image_dir* root, uint64_t files_start) {
  hfs_volume::span_estimate estimate;
  estimate.files_start = files_start;
  std::vector<image_dir*> dirs{root};
  while (!dirs.empty()) {
    image_dir* dir = dirs.back();
    dirs.pop_back();
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) dirs.push_back(child);
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      // Counts every entry of every list, hidden and resource-fork entries included.
      estimate.catalog_entries++;
      if (entry->is_dir() || entry->data_size == 0) continue;
      // Rounds up per 2048 bytes: 1 byte gives one sector, and 2049 bytes give two.
      estimate.file_sectors += (entry->data_size + 2047) / 2048;
      estimate.forks++;
    }
  }
  return estimate;
}
