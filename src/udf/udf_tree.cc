/*
 * Lays out and writes the UDF directory hierarchy over the Joliet view of the image tree.
 * directory_stage and file_entry_stage each run twice. First, with a null file, they claim sectors
 * through next_sector and store them in udf_entry_sector. Then, with a file, they write. The size
 * pass of directory_stage counts each directory's descriptor bytes into g_counted_length; the
 * write pass stores them and checks the count against it. Both passes use the same Joliet walk so
 * claimed and written sectors agree. Sectors written into descriptors are taken relative to
 * volume.partition_start.
 */
#include "udf/udf_tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "joliet/joliet_names.h"
#include "joliet/joliet_tree.h"
#include "names/charset.h"
#include "tree/moved_copy.h"
#include "tree/tree.h"
#include "udf_format/udf_entries.h"
#include "udf_format/udf_fields.h"
#include "udf_format/udf_layout.h"
#include "udf/udf_state.h"
#include "iso9660/byte_sink.h"
#include "iso9660/bytes.h"
#include "writer/layout.h"
#include "tree/multi_extent.h"

namespace udf {

namespace {


// The listed entries of a directory: its Joliet list.
template <typename Visit>
void for_each_listed(const image_dir* dir, Visit visit) {
  for (image_entry* entry = dir->joliet_entries; entry != nullptr; entry = entry->joliet_next) visit(entry);
}

// A name as UDF records it: the Joliet name (source or Macintosh name),
// always taken from input_set.
std::string identifier_of(const image_entry* entry) {
  joliet_name name(*entry);
  // cs0_identifier cuts the name so that it fits a file identifier descriptor.
  return cs0_identifier(name.text(), input_set, settings.gbk4win_filenames);
}

// The moved copy of a placeholder (this run's or a previous session's).
const image_entry* moved_copy_or_die(const image_entry* placeholder) {
  const image_entry* moved = moved_copy_of(placeholder);
  // A placeholder without its moved copy ends the run through fatal_code.
  if (moved == nullptr) fatal_code(-1, "Unable to locate relocated directory\n");
  return moved;
}

// Descriptors record sectors counted from the partition start, which the "UDF file set" size step
// sets.
uint32_t relative(uint32_t sector) { return sector - volume.partition_start; }

uint32_t unique_id_of_dir(const image_dir* dir) {
  // The root gets unique id 0; any other directory uses the absolute sector of its own file entry.
  return dir == image_root ? 0 : dir->own_entry->udf_entry_sector;
}

uint32_t link_count_of(const image_dir* dir) {
  // One, plus one for each child directory not hidden from Joliet, plus one for each relocation
  // placeholder in the list. For example, two visible subdirectories and one placeholder give 4.
  uint32_t count = 1;
  for (const image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
    if ((child->tree_flags & DF_HIDE_JOLIET) == 0) count++;
  }
  for_each_listed(dir, [&](const image_entry* entry) {
    if (is_relocation_placeholder(entry)) count++;
  });
  return count;
}

// The stage's name in the messages.
constexpr const char* kDirectoryStage = "UDF directory tree";

// The file identifier descriptors of a directory (its data), into a sink:
// counted in the size step, stored in the write step. `sector` is the
// directory's file entry; its data follows.
void put_directory_data(const image_dir* dir, uint32_t sector, byte_sink& sink) {
  std::vector<uint8_t> fid_bytes;
  // In counting mode only the descriptor's length is reserved; in storing mode the bytes are
  // filled and appended.
  auto add = [&](const fid_values& fid) {
    uint32_t length = fid_length(fid.identifier.size());
    if (!sink.storing()) {
      sink.reserve(length);
      return;
    }
    fid_bytes.assign(length, 0);
    sink.put(fid_bytes.data(), fill_fid(fid_bytes.data(), fid));
  };
  // The root's parent descriptor points back at the root itself.
  const image_dir* parent = dir == image_root ? dir : joliet::parent_of(dir);
  fid_values up;
  up.characteristics = fid::kDirectory | fid::kParent;
  // Counting needs only the identifier length, so the targets are looked up only when storing.
  if (sink.storing()) {
    up.icb = relative(parent->own_entry->udf_entry_sector);
    up.unique_id = unique_id_of_dir(parent);
    // The parent descriptor is first in the data, which begins in the sector after the file entry.
    up.location = relative(sector + 1);
  }
  add(up);
  for_each_listed(dir, [&](const image_entry* listed) {
    fid_values fid;
    fid.identifier = identifier_of(listed);
    if (sink.storing()) {
      // A placeholder's descriptor points at the file entry of its moved copy.
      const image_entry* target = is_relocation_placeholder(listed) ? moved_copy_or_die(listed) : listed;
      fid.characteristics = target->is_dir() ? fid::kDirectory : 0;
      fid.icb = relative(target->udf_entry_sector);
      // The unique id is the absolute sector, matching unique_id_of_dir, while icb is relative.
      fid.unique_id = target->udf_entry_sector;
      // The sink position is the byte offset within the data. For example, a descriptor starting
      // at byte 2100 lies in sector sector + 2.
      fid.location = relative(sector + 1 + sink.position() / kSectorSize);
    }
    add(fid);
  });
}

// The data length of each directory, as the size step counted it.
run_local<std::unordered_map<const image_dir*, uint32_t>> g_counted_length;

void write_directory(image_dir* dir, std::FILE* out) {
  uint32_t sector = dir->own_entry->udf_entry_sector;
  auto counted = g_counted_length.find(dir);
  // A directory missing from the map is written with data length 0.
  uint32_t data_length = counted != g_counted_length.end() ? counted->second : 0;
  // The file entry's sector plus the data sectors. The 84 bytes of a one-file root, for example,
  // give 2 sectors.
  uint32_t sectors = 1 + sectors_for(data_length);
  storing_sink sink(sectors * kSectorSize);
  // The first sector is reserved and later overwritten at offset 0 with the filled file entry.
  sink.reserve(kSectorSize);  // the file entry
  file_entry_values entry;
  entry.directory = true;
  entry.length = data_length;
  entry.position = relative(sector + 1);
  entry.link_count = link_count_of(dir);
  entry.date7 = dir->own_entry->iso_record + dr::kDate;
  entry.unique_id = unique_id_of_dir(dir);
  entry.location = relative(sector);
  uint8_t entry_sector[kSectorSize] = {};
  fill_file_entry(entry_sector, entry);
  sink.fill(0, entry_sector, kSectorSize);

  storing_sink data(data_length);
  put_directory_data(dir, sector, data);
  // A stored length that differs from the counted one is reported as a stage fault, because the
  // sectors claimed in the size pass would no longer match.
  check_stored_bytes(kDirectoryStage, data, data_length);
  sink.put(data.bytes().data(), data.position());
  // Pads the data to the end of its last sector so that exactly `sectors` sectors are written.
  sink.align(kSectorSize);
  write_output(sink.bytes().data(), sectors, kSectorSize, out);
}

}  // namespace

void directory_stage(std::FILE* out) {
  // The size pass starts the counters and the map afresh.
  if (out == nullptr) volume.dir_count = 0;
  if (out == nullptr) g_counted_length.get().clear();
  auto visit = [&](image_dir* dir) {
    if (out == nullptr) {
      counting_sink counted;
      put_directory_data(dir, next_sector, counted);
      g_counted_length[dir] = counted.position();
      // The file entry takes next_sector, and its data follows directly.
      dir->own_entry->udf_entry_sector = next_sector;
      next_sector += 1 + sectors_for(counted.position());
      volume.dir_count++;
    } else {
      write_directory(dir, out);
    }
    return true;
  };
  joliet::walk_image_tree(image_root, false, visit);
  if (out != nullptr) {
    // After writing, the moved-copy lookups are dropped and the map's memory is released by
    // swapping it with an empty one.
    forget_moved_copies();
    std::unordered_map<const image_dir*, uint32_t>().swap(g_counted_length.get());
  }
}

void file_entry_stage(std::FILE* out) {
  if (out == nullptr) volume.file_count = 0;
  uint8_t sector[kSectorSize];
  auto visit = [&](image_dir* dir) {
    for_each_listed(dir, [&](image_entry* entry) {
      if (entry->is_dir() || is_relocation_placeholder(entry)) return;
      if (out == nullptr) {
        // Each file takes one sector for its entry; directories and placeholders were handled by
        // directory_stage.
        entry->udf_entry_sector = next_sector++;
        volume.file_count++;
        return;
      }
      std::memset(sector, 0, sizeof sector);
      file_entry_values values;
      // Files of 4 GiB and more carry their length in pieces in ISO 9660.
      values.length = multi_extent::record_count(entry) > 1 ? entry->data_size
                                                            : get_le32(entry->iso_record + dr::kDataLength);
      // The entry points at the same data sectors as the ISO 9660 record.
      values.position = relative(get_le32(entry->iso_record + dr::kExtent));
      values.date7 = entry->iso_record + dr::kDate;
      values.unique_id = entry->udf_entry_sector;
      values.location = relative(entry->udf_entry_sector);
      fill_file_entry(sector, values);
      write_output(sector, 1, kSectorSize, out);
    });
    return true;
  };
  joliet::walk_image_tree(image_root, false, visit);
  // The last sector claimed by any file entry.
  if (out == nullptr) volume.last_entry_sector = next_sector - 1;
}

}  // namespace udf
