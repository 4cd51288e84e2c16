// Joliet directories: their path-table numbers and sectors, and their
// records. A record copies the ISO 9660 record of its entry (extent, length,
// date, flags) and carries the UCS-2 name; directories point at their Joliet
// copies instead.
#include <cstring>
#include <unordered_map>

#include "diag/diag.h"
#include "joliet/joliet.h"
#include "joliet/joliet_layout.h"
#include "joliet/joliet_names.h"
#include "joliet/joliet_tree.h"
#include "tree/moved_copy.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/record_placement.h"
#include "tree/walk.h"
#include "writer/layout.h"
#include "tree/multi_extent.h"

namespace {

// Lookup of the write step, kept for its duration: the directory of each
// own_entry.
run_local<std::unordered_map<const image_entry*, image_dir*>> g_dir_of_entry;
// First sector handed out by the size step; directories placed before it
// (none so far) are not written again.
run_local<uint32_t> g_first_sector;

void add_directories(image_dir* top) {
  walk_dirs(top, [](image_dir* dir) {
    if (dir->own_entry != nullptr) g_dir_of_entry.emplace(dir->own_entry, dir);
    return walk_step::descend;
  });
}

void build_lookups() { add_directories(image_root); }

void drop_lookups() {
  std::unordered_map<const image_entry*, image_dir*>().swap(g_dir_of_entry);
  forget_moved_copies();
}

// The directory a subdirectory record points at: the child of `dir` whose
// own entry this is, or, for a moved directory (expected_parent null), the
// directory of the moved copy wherever it lies (relocation_dir, or the old
// relocation directory of a previous session).
image_dir* directory_of(const image_entry* entry, const image_dir* expected_parent) {
  auto found = g_dir_of_entry.find(entry);
  if (found == g_dir_of_entry.end() || (expected_parent != nullptr && found->second->parent != expected_parent)) {
    fatal_code(-1, "Fatal goof - unable to find directory location\n");
  }
  return found->second;
}

// Builds the record of one listed entry; returns its length. When storing
// (the write step) the fields come from the entry the record stands for, a
// directory record points at its Joliet directory and the name is converted;
// the length depends on none of these, so the size step leaves them out.
uint32_t build_record(uint8_t* record, image_dir* dir, const image_entry* entry, bool storing) {
  const image_entry* fields = entry;
  image_dir* target = nullptr;
  if (storing) {
    const image_dir* parent_of_target = dir;
    if (is_relocation_placeholder(entry)) {
      fields = moved_copy_of(entry);
      if (fields == nullptr) fatal_code(-1, "Unable to locate relocated directory\n");
      parent_of_target = nullptr;
    }
    if (fields->is_dir()) {
      target = directory_of(fields, parent_of_target);
    }
  }

  std::memcpy(record, fields->iso_record, dr::kFixedSize);
  if (target != nullptr) {
    put_both32(record + dr::kExtent, target->joliet_sector);
    put_both32(record + dr::kDataLength, joliet::round_to_sector(target->joliet_size));
  }
  // The listed entry names the record: it is the one the ordering pass sorted.
  joliet_name name(*entry);
  // At most twice joliet_name_limit (255 at most) bytes: the buffer holds them.
  uint32_t name_length = uint32_t(name.recorded_length());
  record[dr::kNameLength] = uint8_t(name_length);
  if (storing) name.put(record + dr::kName);
  uint32_t length = dr::kFixedSize + name_length;
  if (length & 1) record[length++] = 0;
  record[dr::kLength] = uint8_t(length);
  return length;
}

// The "." (of `dir`) or ".." (of its Joliet parent) record: the fixed part of
// the ISO 9660 record, pointing at the Joliet copy of the directory it names.
void put_dot_record(byte_sink& sink, const record_parts& dot, image_dir* dir, uint8_t identifier) {
  if (dot.entry_flags & EF_HIDE_JOLIET) return;
  uint8_t record[joliet::kDotRecordLength] = {};
  std::memcpy(record, dot.iso_record, dr::kFixedSize);
  if (sink.storing()) {
    image_dir* target = identifier == joliet::kDotIdentifier ? dir : joliet::parent_of(dir);
    put_both32(record + dr::kExtent, target->joliet_sector);
    put_both32(record + dr::kDataLength, joliet::round_to_sector(target->joliet_size));
  }
  record[dr::kNameLength] = 1;
  record[dr::kName] = identifier;
  record[dr::kLength] = joliet::kDotRecordLength;
  put_directory_record(sink, record, joliet::kDotRecordLength);
}

}  // namespace

void assign_joliet_directories(uint32_t start) {
  g_first_sector = start;
  joliet_path_index_counter = 1;
  auto place = [](image_dir* dir) {
    dir->joliet_path_table_index = joliet_path_index_counter++;
    if (dir->joliet_sector == 0) {
      dir->joliet_sector = next_sector;
      advance_next_sector(sectors_for(dir->joliet_size));
    }
  };
  joliet::walk_joliet_tree(place);
}

void put_joliet_directory(byte_sink& sink, image_dir* dir) {
  put_dot_record(sink, dot_of(*dir), dir, joliet::kDotIdentifier);
  put_dot_record(sink, dir->dotdot, dir, joliet::kDotDotIdentifier);
  for (image_entry* entry = dir->joliet_entries; entry != nullptr; entry = entry->joliet_next) {
    if (entry->entry_flags & EF_HIDE_JOLIET) continue;
    uint8_t record[joliet::kRecordBufferSize] = {};
    uint32_t length = build_record(record, dir, entry, sink.storing());
    for (uint32_t piece = 0; piece < multi_extent::record_count(entry); piece++) {
      multi_extent::set_piece(record, entry, piece);
      put_directory_record(sink, record, length);
    }
  }
}

void store_joliet_directories(const std::function<void(const image_dir& dir, const storing_sink& bytes)>& each) {
  build_lookups();
  auto store = [&each](image_dir* dir) {
    if (dir->joliet_sector < g_first_sector) return;
    if (stage_failed()) return;
    storing_sink sink(joliet::round_to_sector(dir->joliet_size));
    put_joliet_directory(sink, dir);
    if (!check_stored_bytes("Joliet directory tree", sink, dir->joliet_size)) return;
    sink.align(kSectorSize);
    each(*dir, sink);
  };
  joliet::walk_joliet_tree(store);
  drop_lookups();
}

void write_joliet_directories(std::FILE* out) {
  store_joliet_directories([out](const image_dir&, const storing_sink& sink) {
    write_output(sink.bytes().data(), sink.position() / kSectorSize, kSectorSize, out);
  });
}
