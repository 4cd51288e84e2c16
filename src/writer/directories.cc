#include "writer/directories.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/path_table.h"
#include "iso9660/susp_walk.h"
#include "tree/walk.h"
#include "writer/extents.h"
#include "writer/layout.h"
#include "tree/multi_extent.h"

uint32_t rr_bytes_total = 0;
uint32_t path_table_sectors = 0;
uint32_t l_path_table_sector = 0;
uint32_t m_path_table_sector = 0;

namespace {

run_local<path_table_pair> g_tables;

uint32_t round_sector(uint32_t n) { return (n + kSectorSize - 1) / kSectorSize * kSectorSize; }

void write_tree(image_dir* top, std::FILE* out) {
  walk_dirs(top, [out](image_dir* dir) {
    if (dir->dir_sector > session_base && (dir->tree_flags & DF_HIDE_ISO) == 0) write_one_directory(dir, out);
    return walk_step::descend;
  });
}

void collect(image_dir* top, std::vector<image_dir*>& slots) {
  walk_dirs(top, [&slots](image_dir* dir) {
    if ((dir->tree_flags & DF_HIDE_ISO) == 0 && dir->path_table_index < slots.size()) {
      slots[dir->path_table_index] = dir;
    }
    return walk_step::descend;
  });
}

// Numbers the directories of the table level by level: the root, its
// children by name, then the children of each of those in turn. That is the
// order the sort-and-renumber loop settles on; from any other start the loop
// needs one pass per level of the tree.
void number_by_levels(std::vector<image_dir*>& slots) {
  std::vector<image_dir*> order;
  order.reserve(slots.size());
  order.push_back(nullptr);
  std::vector<image_dir*> children;
  auto in_table = [&](const image_dir* dir) {
    return (dir->tree_flags & DF_HIDE_ISO) == 0 && dir->path_table_index < slots.size() &&
           slots[dir->path_table_index] == dir;
  };
  if (in_table(image_root)) order.push_back(image_root);
  for (size_t q = 1; q < order.size(); q++) {
    children.clear();
    for (image_dir* child = order[q]->first_child; child != nullptr; child = child->next_sibling) {
      if (child != image_root && in_table(child)) children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(), [](const image_dir* a, const image_dir* b) {
      return std::strcmp(a->own_entry->iso_name(), b->own_entry->iso_name()) < 0;
    });
    order.insert(order.end(), children.begin(), children.end());
  }
  // Directories the walk from the root does not reach keep their order at the end.
  if (order.size() < slots.size()) {
    std::vector<bool> placed(slots.size(), false);
    for (size_t i = 1; i < order.size(); i++) placed[order[i]->path_table_index] = true;
    for (size_t i = 1; i < slots.size(); i++) {
      if (!placed[i]) order.push_back(slots[i]);
    }
  }
  for (uint32_t i = 1; i < order.size(); i++) order[i]->path_table_index = i;
  slots.swap(order);
}

// Places the continuation parts of one entry and fills its CE fields. A
// part may itself hold the CE of the next part, so every CE is filled in the
// area first and the parts are copied afterwards.
void place_continuations(image_entry* entry, std::vector<uint8_t>& buffer, uint32_t& q, uint32_t base) {
  struct part_copy {
    uint32_t from, to, length;
  };
  std::vector<part_copy> copies;
  uint8_t* area = entry->rr_area.get();
  walk_susp_area(area, entry->rr_area_size, [&](uint8_t* susp, uint32_t length, uint32_t position) {
    if (!susp_is(susp, "CE") || length < uint32_t(susp::ce::kLength)) return true;
    uint32_t part = get_le32(susp + susp::ce::kContinuationLength);
    if (part > entry->rr_area_size - position - length) part = entry->rr_area_size - position - length;
    if ((q % kSectorSize) + part > kSectorSize - 1) q = round_sector(q);
    put_both32(susp + susp::ce::kExtent, (base + q) / kSectorSize);
    put_both32(susp + susp::ce::kOffset, (base + q) % kSectorSize);
    copies.push_back({position + length, q, part});
    q += part;
    q += q & 1;
    return true;
  });
  for (const part_copy& c : copies) {
    // The continuation space was sized by the same rule; never write past it.
    if (size_t(c.to) + c.length <= buffer.size()) std::memcpy(buffer.data() + c.to, area + c.from, c.length);
  }
}

}  // namespace

void write_one_directory(image_dir* dir, std::FILE* out) {
  uint32_t total = round_sector(dir->dir_size);
  std::vector<uint8_t> buffer(total);
  uint32_t continuation = round_sector(dir->continuation_bytes);
  std::vector<uint8_t> cont(continuation);
  uint32_t base = (total / kSectorSize + sectors_written) * kSectorSize;
  uint32_t p = 0, q = 0;
  bool overflow = false;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_ISO) continue;
    for (uint32_t piece = 0; piece < multi_extent::record_count(entry); piece++) {
      uint32_t length = entry->iso_record[dr::kLength];
      if ((p % kSectorSize) + length > kSectorSize - 1) p = round_sector(p);
      if (p + length > total) {
        // Never write past the directory's sectors, whatever the sizes say.
        warn_code(-1, "Unexpected directory length %d expected: %d '%s'\n", int(p + length),
                  int(dir->dir_size), dir->dir_name.c_str());
        overflow = true;
        break;
      }
      uint32_t n = entry->iso_record[dr::kNameLength];
      std::memcpy(buffer.data() + p, entry->iso_record, dr::kFixedSize + n);
      multi_extent::set_piece(buffer.data() + p, entry, piece);
      p += dr::kFixedSize + n;
      if (entry->rr_record_size != 0) {
        if (p & 1) buffer[p++] = 0;
        // The records of the pieces of one file share one continuation area.
        if (piece == 0 && entry->rr_record_size != entry->rr_area_size && continuation != 0) {
          place_continuations(entry, cont, q, base);
        }
        if (piece == 0) rr_bytes_total += entry->rr_area_size;
        std::memcpy(buffer.data() + p, entry->rr_area.get(), entry->rr_record_size);
        p += entry->rr_record_size;
      }
      if (p & 1) buffer[p++] = 0;
    }
    if (overflow) break;
    entry->rr_area.reset();
  }
  if (p != dir->dir_size) {
    warn_code(-1, "Unexpected directory length %d expected: %d '%s'\n", int(p), int(dir->dir_size),
              dir->dir_name.c_str());
  }
  write_output(buffer.data(), total / kSectorSize, kSectorSize, out);
  if (continuation != 0) {
    if (q != dir->continuation_bytes) {
      warn_code(-1, "Continuation entry record length mismatch %d expected: %d.\n", int(q),
                int(dir->continuation_bytes));
    }
    write_output(cont.data(), continuation / kSectorSize, kSectorSize, out);
  }
}

void write_directories(std::FILE* out) { write_tree(image_root, out); }

layout_stage path_table_stage(const char* name, const uint32_t& sectors, uint32_t& l_sector, uint32_t& m_sector,
                              std::function<void()> build, std::function<void(std::FILE*)> write) {
  return {name,
          [&sectors, &l_sector, &m_sector](uint32_t start) {
            l_sector = start;
            m_sector = start + sectors;
            next_sector += 2 * sectors;
          },
          std::move(build), std::move(write)};
}

void build_path_tables() {
  g_tables = path_table_pair(size_t(path_table_sectors) * kSectorSize);
  std::vector<image_dir*> slots(next_path_index, nullptr);
  collect(image_root, slots);
  for (uint32_t i = 1; i < next_path_index; i++) {
    if (slots[i] == nullptr) fatal_code(-1, "Entry %d not in path tables\n", int(i));
  }
  number_by_levels(slots);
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
  for (uint32_t i = 1; i < next_path_index; i++) {
    image_dir* dir = slots[i];
    if (dir->own_entry == nullptr) fatal_code(-1, "Fatal ISO9660 goof - directory has amnesia\n");
    uint32_t parent = dir->parent->path_table_index;
    if (parent > pt::kMaxParent) {
      fatal_code(-1, "Unable to generate sane path tables - too many directories (%d)\n", int(parent));
    }
    if (dir == image_root) {
      g_tables.append(dir->dir_sector, parent, nullptr, 1);
    } else {
      g_tables.append(dir->dir_sector, parent, reinterpret_cast<const uint8_t*>(dir->own_entry->iso_name()),
                      dir->own_entry->name_length());
    }
  }
  if (g_tables.position() != path_table_bytes) {
    warn_code(-1, "Path table lengths do not match %d expected: %d\n", int(g_tables.position()),
              int(path_table_bytes));
  }
}

void write_path_tables(std::FILE* out) {
  write_output(g_tables.l_table().data(), path_table_sectors, kSectorSize, out);
  write_output(g_tables.m_table().data(), path_table_sectors, kSectorSize, out);
  g_tables.clear();
}
