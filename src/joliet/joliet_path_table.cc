// The Joliet path tables: one record per Joliet directory, by level, each
// level by parent number and then by name (ECMA-119 9.4), in a little-endian
// (L) and a big-endian (M) copy. Moved directories are listed under their
// source parent.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "joliet/joliet.h"
#include "joliet/joliet_layout.h"
#include "joliet/joliet_names.h"
#include "joliet/joliet_tree.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/path_table.h"
#include "writer/directories.h"
#include "writer/layout.h"

namespace {

run_local<path_table_pair> g_tables;

// A directory of the table and where its order key (of the whole name,
// without the ";" rule) lies in the one buffer of all keys: a tree of many
// directories keeps no string of its own per directory while it sorts.
struct table_dir {
  image_dir* dir = nullptr;
  uint32_t key_at = 0;
  uint32_t key_length = 0;
};

joliet_key dir_key(const image_dir* dir) {
  return dir == image_root ? joliet_key() : joliet_name(*dir->own_entry).order_key(false);
}

uint32_t parent_number(const image_dir* dir) { return joliet::parent_of(dir)->joliet_path_table_index; }

int compare(const image_dir* a, std::u32string_view key_a, const image_dir* b, std::u32string_view key_b) {
  if (a == b) return 0;
  if (a == image_root) return -1;
  if (b == image_root) return 1;
  uint32_t parent_a = parent_number(a), parent_b = parent_number(b);
  if (parent_a != parent_b) return parent_a < parent_b ? -1 : 1;
  int order = key_a.compare(key_b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Every Joliet directory, in the order the directory stage numbers them
// (slot 0 unused): at the number the size step gave it.
std::vector<table_dir> table_slots() {
  size_t count = 1;
  auto count_one = [&count](image_dir*) { count++; };
  joliet::walk_joliet_tree(count_one);
  std::vector<table_dir> slots(1);
  slots.reserve(count);
  auto put = [&slots](image_dir* dir) {
    if (dir->own_entry == nullptr) fatal_code(-1, "Fatal Joliet goof - directory has amnesia\n");
    slots.push_back({dir, 0, 0});
  };
  joliet::walk_joliet_tree(put);
  return slots;
}

// The records of the Joliet path table, one per directory of slots: the
// size step counts them in walk order, the generate step stores them in
// path-table order.
void put_path_table(path_table_pair& tables, const std::vector<table_dir>& slots) {
  for (size_t i = 1; i < slots.size(); i++) {
    const image_dir* dir = slots[i].dir;
    uint32_t parent = parent_number(dir);
    if (dir == image_root) {
      tables.append(dir->joliet_sector, parent, nullptr, 1);
      continue;
    }
    joliet_name name(*dir->own_entry);
    uint8_t recorded[joliet::kMaxNameBytes];
    name.put(recorded);  // at most twice joliet_name_limit bytes
    tables.append(dir->joliet_sector, parent, recorded, uint32_t(name.recorded_length()));
  }
}

}  // namespace

int joliet_compare_dirs(const image_dir* a, const image_dir* b) {
  return compare(a, dir_key(a), b, dir_key(b));
}

uint32_t count_joliet_path_table() {
  path_table_pair counted;
  put_path_table(counted, table_slots());
  return counted.position();
}

void build_joliet_path_tables() {
  std::vector<table_dir> slots = table_slots();
  joliet_key keys;
  for (size_t i = 1; i < slots.size(); i++) {
    joliet_key key = dir_key(slots[i].dir);
    slots[i].key_at = uint32_t(keys.size());
    slots[i].key_length = uint32_t(key.size());
    keys += key;
  }
  auto key_of = [&keys](const table_dir& slot) {
    return std::u32string_view(keys).substr(slot.key_at, slot.key_length);
  };
  number_by_levels(
      slots, [](const table_dir& slot) { return slot.dir == image_root; },
      [&slots](uint32_t i) { return parent_number(slots[i].dir); },
      [&key_of](const table_dir& a, const table_dir& b) { return key_of(a) < key_of(b); },
      [](table_dir& slot) -> uint32_t& { return slot.dir->joliet_path_table_index; });
  sort_path_table_until_stable(
      slots,
      [&key_of](const table_dir& a, const table_dir& b) {
        return compare(a.dir, key_of(a), b.dir, key_of(b)) < 0;
      },
      [](table_dir& slot) -> uint32_t& { return slot.dir->joliet_path_table_index; });
  for (size_t i = 1; i < slots.size(); i++) {
    uint32_t parent = parent_number(slots[i].dir);
    if (parent > pt::kMaxParent) {
      fatal_code(-1, "Unable to generate sane path tables - too many directories (%d)\n", int(parent));
    }
  }
  // The order keys are done with: their memory goes before the tables take
  // theirs.
  joliet_key().swap(keys);
  g_tables = path_table_pair(true, joliet_path_table_sectors * kSectorSize);
  put_path_table(g_tables, slots);
}

const std::vector<uint8_t>& joliet_path_table(bool big_endian) {
  return big_endian ? g_tables.m_table() : g_tables.l_table();
}

void write_joliet_path_tables(std::FILE* out) {
  write_path_table_pair(g_tables, joliet_path_table_sectors, out);
}
