#include "writer/directories.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/dir_records.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/path_table.h"
#include "tree/walk.h"
#include "writer/extents.h"
#include "writer/layout.h"

namespace {

constexpr char kDirectoryStage[] = "Directory tree";
run_local<path_table_pair> g_tables;

uint32_t round_sector(uint32_t n) { return (n + kSectorSize - 1) / kSectorSize * kSectorSize; }

void write_tree(image_dir* top, std::FILE* out) {
  walk_dirs(top, [out](image_dir* dir) {
    if (dir->dir_sector > session_base && (dir->tree_flags & DF_HIDE_ISO) == 0) write_one_directory(dir, out);
    return stage_failed() ? walk_step::stop : walk_step::descend;
  });
}

// A written record's Rock Ridge area is counted and released.
void release_written_area(record_parts& record) {
  if (record.entry_flags & EF_HIDE_ISO) return;
  if (record.rr_record_size != 0) rr_bytes_total += record.rr_area_size;
  record.rr_area.reset();
}

}  // namespace

void write_one_directory(image_dir* dir, std::FILE* out) {
  // The continuation area follows the directory's own sectors.
  uint32_t continuation_sector = sectors_written + sectors_for(dir->dir_size);
  storing_sink records(round_sector(dir->dir_size)), continuation;
  put_directory(dir, records, continuation, continuation_sector);
  // The records and the continuation area must take the bytes the size
  // step counted: every address after them was planned with those.
  if (!check_stored_bytes(kDirectoryStage, records, dir->dir_size) ||
      !check_stored_bytes(kDirectoryStage, continuation, dir->continuation_bytes)) {
    return;
  }
  records.align(kSectorSize);
  write_output(records.bytes().data(), records.position() / kSectorSize, kSectorSize, out);
  if (continuation.position() != 0) {
    continuation.align(kSectorSize);
    write_output(continuation.bytes().data(), continuation.position() / kSectorSize, kSectorSize, out);
  }
  release_written_area(dot_of(*dir));
  release_written_area(dir->dotdot);
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) release_written_area(*entry);
}

void write_directories(std::FILE* out) { write_tree(image_root, out); }

layout_stage path_table_stage(const char* name, std::function<uint32_t()> count, path_table_figures& table,
                              std::function<void()> build, std::function<void(std::FILE*)> write) {
  return {name,
          [count = std::move(count), &table](uint32_t start) {
            table.bytes = count();
            // Each copy takes an even number of sectors.
            table.sectors = sectors_for(table.bytes);
            table.sectors += table.sectors & 1;
            table.l_sector = start;
            table.m_sector = start + table.sectors;
            next_sector += 2 * table.sectors;
          },
          std::move(build), std::move(write)};
}

void write_path_table_pair(path_table_pair& tables, uint32_t sectors, std::FILE* out) {
  tables.pad_to(sectors * kSectorSize);
  uint32_t stored = uint32_t(tables.l_table().size() / kSectorSize);
  write_output(tables.l_table().data(), stored, kSectorSize, out);
  write_output(tables.m_table().data(), stored, kSectorSize, out);
  tables.clear();
}

namespace {

// The records of the ISO 9660 path table, one per directory of slots (slot
// 0 unused): the size step counts them in walk order, the generate step
// stores them in path-table order.
void put_path_table(path_table_pair& tables, const std::vector<image_dir*>& slots) {
  for (size_t i = 1; i < slots.size(); i++) {
    const image_dir* dir = slots[i];
    uint32_t parent = dir->parent->path_table_index;
    if (dir == image_root) {
      tables.append(dir->dir_sector, parent, nullptr, 1);
    } else {
      tables.append(dir->dir_sector, parent, reinterpret_cast<const uint8_t*>(dir->own_entry->iso_name()),
                    dir->own_entry->name_length());
    }
  }
}

// The directories of the table at their provisional numbers (slot 0 unused).
maybe_fault table_slots(std::vector<image_dir*>& slots) {
  slots = {nullptr};
  if (image_root == nullptr) return {};
  for (image_dir* dir : iso_directories(image_root)) {
    if (dir->own_entry == nullptr) return fault_text("Fatal ISO9660 goof - directory has amnesia\n");
    slots.push_back(dir);
  }
  return {};
}

}  // namespace

uint32_t count_path_table() {
  std::vector<image_dir*> slots;
  if (!stage_ok(table_slots(slots))) return 0;
  path_table_pair counted;
  put_path_table(counted, slots);
  return counted.position();
}

void build_path_tables() {
  std::vector<image_dir*> slots;
  if (!stage_ok(table_slots(slots))) return;
  number_by_levels(
      slots, [](const image_dir* dir) { return dir == image_root; },
      [&slots](uint32_t i) -> uint32_t {
        const image_dir* dir = slots[i];
        if (dir->path_table_index != i) return 0;
        uint32_t parent = dir->parent->path_table_index;
        return parent < slots.size() && slots[parent] == dir->parent ? parent : 0;
      },
      [](const image_dir* a, const image_dir* b) {
        return std::strcmp(a->own_entry->iso_name(), b->own_entry->iso_name()) < 0;
      },
      [](image_dir*& dir) -> uint32_t& { return dir->path_table_index; });
  // Renumber into path-table order until the numbers settle: the order of
  // each level depends on the numbers of the level above. After the
  // numbering by levels this is one sort and one check.
  sort_path_table_until_stable(
      slots,
      [](const image_dir* a, const image_dir* b) {
        if (a == image_root || b == image_root) return a == image_root && b != image_root;
        if (a->parent->path_table_index != b->parent->path_table_index) {
          return a->parent->path_table_index < b->parent->path_table_index;
        }
        return std::strcmp(a->own_entry->iso_name(), b->own_entry->iso_name()) < 0;
      },
      [](image_dir* dir) -> uint32_t& { return dir->path_table_index; });
  for (size_t i = 1; i < slots.size(); i++) {
    uint32_t parent = slots[i]->parent->path_table_index;
    if (parent > pt::kMaxParent) {
      fail_stage(fault_text("Unable to generate sane path tables - too many directories (%d)\n", int(parent)));
      return;
    }
  }
  g_tables = path_table_pair(true, path_table_sectors * kSectorSize);
  put_path_table(g_tables, slots);
}

const path_table_pair& built_path_tables() { return g_tables; }

void write_path_tables(std::FILE* out) { write_path_table_pair(g_tables, path_table_sectors, out); }
