// The Joliet ordering pass: each directory's entries in Joliet order, the
// size of its Joliet directory, the path table's byte count, name clashes.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diag.h"
#include "joliet/joliet.h"
#include "iso9660/path_table.h"
#include "joliet/joliet_layout.h"
#include "joliet/joliet_names.h"
#include "joliet/joliet_tree.h"
#include "names/utf8.h"
#include "tree/tree.h"
#include "tree/multi_extent.h"
#include "writer/layout.h"

uint32_t joliet_path_table_bytes = 0;
uint32_t joliet_path_table_sectors = 0;
run_local<int> joliet_clash_count;

namespace {

// "." first, then "..", then every other name.
int dot_rank(const image_entry* entry) {
  if (entry->is_dot()) return 0;
  if (entry->is_dotdot()) return 1;
  return 2;
}

struct sort_item {
  image_entry* entry;
  int rank;
  joliet_key key;
};

int compare_keys(const joliet_key& a, const joliet_key& b) {
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

uint32_t record_length(const image_entry* entry, const joliet_name& name) {
  if (entry->is_dot_name()) return joliet::kDotRecordLength;
  return joliet::kDotRecordLength + uint32_t(name.recorded_length());
}

// Path table bytes (subdirectory records, and the root's own record) and
// the entry's Joliet record length.
void count_entry(image_dir* dir, image_entry* entry, const joliet_name& name) {
  if (entry->is_dir()) {
    if (!entry->is_dot_name()) {
      joliet_path_table_bytes += path_table_record_length(uint32_t(name.recorded_length()));
    } else if (dir == image_root && entry->is_dot()) {
      joliet_path_table_bytes += path_table_record_length(1);
    }
  }
  // At most 34 + 206 bytes while Joliet is on (limit 103); only the UDF
  // bridge without Joliet allows longer names, and it writes no Joliet records.
  entry->joliet_record_length = uint8_t(std::min<uint32_t>(record_length(entry, name), 255));
}

// Every pair of names with the same identifier prefix is reported, each
// against the first entry holding that prefix. This is done apart from the
// sort so that no clash goes unseen, whichever pairs the sort compares.
void report_clashes(const std::vector<image_entry*>& entries, const std::vector<joliet_name>& names) {
  std::unordered_map<std::string, const image_entry*> holders;
  holders.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    auto [holder, inserted] = holders.emplace(names[i].clash_prefix(), entries[i]);
    if (inserted) continue;
    warn_code(-1, "Error: %s and %s have the same Joliet name\n", holder->second->whole_name.c_str(),
              entries[i]->whole_name.c_str());
    joliet_clash_count++;
  }
}

void link_in_order(image_dir* dir, std::vector<sort_item>& items) {
  image_entry** link = &dir->joliet_entries;
  for (sort_item& item : items) {
    *link = item.entry;
    link = &item.entry->joliet_next;
  }
  *link = nullptr;
}

// Records never reach a sector's end (see joliet_record_offset).
uint32_t directory_size(const image_dir* dir) {
  uint32_t size = 0;
  for (image_entry* entry = dir->joliet_entries; entry != nullptr; entry = entry->joliet_next) {
    for (uint32_t piece = multi_extent::record_count(entry); piece > 0; piece--) {
      size = joliet_record_offset(size, entry->joliet_record_length) + entry->joliet_record_length;
    }
  }
  return size;
}

// One directory of the pass. The relocation directory is only counted: its
// entries are the moved directories, which show in Joliet at their source
// place, and it has no Joliet directory of its own.
int order_directory(image_dir* dir) {
  std::vector<image_entry*> entries;
  std::vector<joliet_name> names;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_JOLIET) continue;
    entries.push_back(entry);
    names.emplace_back(*entry);
    count_entry(dir, entry, names.back());
    if (!entry->is_dot_name()) hint_utf8_input_charset(entry->source_name.c_str());
  }
  if (dir == relocation_dir) return 0;

  joliet_clash_count = 0;
  report_clashes(entries, names);
  std::vector<sort_item> items;
  items.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    items.push_back({entries[i], dot_rank(entries[i]), names[i].order_key(true)});
  }
  std::vector<joliet_name>().swap(names);
  std::sort(items.begin(), items.end(), [](const sort_item& a, const sort_item& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return compare_keys(a.key, b.key) < 0;
  });
  link_in_order(dir, items);
  dir->joliet_size = directory_size(dir);
  return joliet_clash_count;
}

}  // namespace

uint32_t joliet_record_offset(uint32_t used, uint32_t record_length) {
  if (used % kSectorSize + record_length >= kSectorSize) return joliet::round_to_sector(used);
  return used;
}

int joliet_compare_entries(const image_entry* a, const image_entry* b) {
  int rank_a = dot_rank(a), rank_b = dot_rank(b);
  if (rank_a != rank_b) return rank_a < rank_b ? -1 : 1;
  return compare_keys(joliet_name(*a).order_key(true), joliet_name(*b).order_key(true));
}

bool joliet_names_clash(const image_entry* a, const image_entry* b) {
  return joliet_name(*a).clash_prefix() == joliet_name(*b).clash_prefix();
}

int joliet_finish_tree(image_dir* dir) {
  int clashes = 0;
  auto order = [&clashes](image_dir* each) {
    clashes = order_directory(each);
    return clashes == 0;
  };
  joliet::walk_image_tree(dir, true, order);
  return clashes;
}
