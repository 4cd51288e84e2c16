// The Joliet ordering pass: each directory's entries in Joliet order, the
// size of its Joliet directory, name clashes.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diag.h"
#include "joliet/joliet.h"
#include "joliet/joliet_layout.h"
#include "joliet/joliet_names.h"
#include "joliet/joliet_tree.h"
#include "names/utf8.h"
#include "settings/settings.h"
#include "tree/moved_copy.h"
#include "tree/tree.h"
#include "writer/layout.h"

run_local<int> joliet_clash_count;

namespace {

// An entry to sort and where its order key lies in the one buffer of the
// directory's keys: a directory of many names keeps no string per name.
struct sort_item {
  image_entry* entry;
  uint32_t key_at;
  uint32_t key_length;
};

int compare_keys(std::u32string_view a, std::u32string_view b) {
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Every pair of names with the same identifier prefix is reported, each
// against the first entry holding that prefix. This is done apart from the
// sort so that no clash goes unseen, whichever pairs the sort compares.
void report_clashes(const std::vector<image_entry*>& entries) {
  std::unordered_map<std::string, const image_entry*> holders;
  holders.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    auto [holder, inserted] = holders.emplace(joliet_name(*entries[i]).clash_prefix(), entries[i]);
    if (inserted) continue;
    // With -udf alone the names are UDF's only.
    warn_code(-1, "Error: %s and %s have the same %s name\n", whole_name_of(*holder->second).c_str(),
              whole_name_of(*entries[i]).c_str(), settings.joliet ? "Joliet" : "UDF");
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

// One directory of the pass. The relocation directory is only counted: its
// entries are the moved directories, which show in Joliet at their source
// place, and it has no Joliet directory of its own.
int order_directory(image_dir* dir) {
  std::vector<image_entry*> entries;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_JOLIET) continue;
    entries.push_back(entry);
    hint_utf8_input_charset(entry->source_name.c_str());
  }
  if (is_relocation_directory(dir)) return 0;

  joliet_clash_count = 0;
  report_clashes(entries);
  std::vector<sort_item> items;
  items.reserve(entries.size());
  joliet_key keys;
  for (image_entry* entry : entries) {
    joliet_key key = joliet_name(*entry).order_key(true);
    items.push_back({entry, uint32_t(keys.size()), uint32_t(key.size())});
    keys += key;
  }
  std::vector<image_entry*>().swap(entries);
  auto key_of = [&keys](const sort_item& item) {
    return std::u32string_view(keys).substr(item.key_at, item.key_length);
  };
  std::sort(items.begin(), items.end(), [&key_of](const sort_item& a, const sort_item& b) {
    return compare_keys(key_of(a), key_of(b)) < 0;
  });
  link_in_order(dir, items);
  counting_sink size;
  put_joliet_directory(size, dir);
  dir->joliet_size = size.position();
  return joliet_clash_count;
}

}  // namespace

int joliet_compare_entries(const image_entry* a, const image_entry* b) {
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
