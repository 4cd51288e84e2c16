/*
 * Builds a second file system over the same image for partition 1, whose block addresses count
 * from the partition's start, by registering its stages after the version block: a zero-padded
 * system area, its volume descriptors, its path tables (ISO 9660, plus Joliet when on) and copies
 * of the directories. Each stage's sizing callback records in g_view where its piece lands. Only
 * after all sizing is done can view_map build the sector_rebase that the writing callbacks use.
 * That map sends the image's own directory and path table sectors to the partition's copies and
 * takes view.start as the base for everything else. The writers then rebase descriptors, path
 * tables and directory records through it.
 */
#include "partition_view/partition_view.h"

#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "diag/fault.h"
#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "iso9660/sector_rebase.h"
#include "iso9660/volume_descriptor.h"
#include "joliet/joliet.h"
#include "joliet/joliet_tree.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "tree/dir_records.h"
#include "tree/tree.h"
#include "writer/descriptors.h"
#include "writer/directories.h"
#include "writer/extents.h"
#include "writer/layout.h"

namespace {

// The partition's first volume descriptor, in its own sectors.
constexpr uint32_t kDescriptorSector = 16;

// Where the partition's pieces land, filled in during sizing: start and dirs by the system area
// and directory tree stages, table and joliet_table through path_table_stage, joliet_dirs right
// after the ISO 9660 copy. start, dirs and joliet_dirs hold image sectors.
struct view_layout {
  uint32_t start = 0;  // image sector of the partition's sector 0
  path_table_figures table, joliet_table;
  uint32_t dirs = 0, dir_sectors = 0;  // its copy of the ISO 9660 directories
  uint32_t joliet_dirs = 0, joliet_sectors = 0;
};
// Run-local state shared by the sizing and writing callbacks; register_partition_view_stages
// resets it to an empty layout before adding any stage.
run_local<view_layout> g_view;

// Sectors taken by all ISO 9660 directories, records and continuation bytes alike. This must equal
// what write_directories_copy writes per directory (records, then any continuation), because the
// directory tree stage reserves exactly this many sectors for the copy.
uint32_t iso_directory_sectors() {
  uint32_t sectors = 0;
  for (image_dir* dir : iso_directories(image_root)) {
    sectors += sectors_for(dir->dir_size);
    if (dir->continuation_bytes != 0) sectors += sectors_for(dir->continuation_bytes);
  }
  return sectors;
}

// Zero when Joliet is off, so the Joliet copy then reserves no sectors and joliet_dirs equals the
// end of the ISO 9660 copy.
uint32_t joliet_directory_sectors() {
  uint32_t sectors = 0;
  auto add = [&sectors](image_dir* dir) { sectors += sectors_for(dir->joliet_size); };
  if (settings.joliet) joliet::walk_joliet_tree(add);
  return sectors;
}

// The image's directories and path tables go to the partition's copies;
// everything else is shared. Known once the sizing pass is over.
sector_rebase view_map() {
  const view_layout& view = g_view.get();
  // Each region gives an image sector, how many sectors it spans and where the partition's copy of
  // it begins; the directory region starts at the root's own sector and spans the whole copy.
  std::vector<moved_region> moved{{image_root->dir_sector, view.dir_sectors, view.dirs},
                                  {l_path_table_sector, path_table_sectors, view.table.l_sector},
                                  {m_path_table_sector, path_table_sectors, view.table.m_sector}};
  if (settings.joliet) {
    moved.push_back({image_root->joliet_sector, view.joliet_sectors, view.joliet_dirs});
    moved.push_back({joliet_l_path_table_sector, joliet_path_table_sectors, view.joliet_table.l_sector});
    moved.push_back({joliet_m_path_table_sector, joliet_path_table_sectors, view.joliet_table.m_sector});
  }
  return sector_rebase(view.start, std::move(moved));
}

// A descriptor of the image made the partition's: its size counts from the
// partition's start, its path tables and root directory are the copies.
void rebase_descriptor(uint8_t* s, uint32_t table_bytes, uint32_t l_sector, uint32_t m_sector,
                       const sector_rebase& map) {
  // The volume space size counts from the partition's start: with next_sector 5000 and start 1000,
  // the descriptor reports 4000 sectors.
  put_both32(s + pvd::kVolumeSpaceSize, next_sector - g_view.get().start);
  put_path_table_fields(s, table_bytes, map(l_sector), map(m_sector));
  uint8_t* root_extent = s + pvd::kRootRecord + dr::kExtent;
  // The root record's extent is read from its little-endian half and rewritten in both byte
  // orders, now pointing at the root's copy.
  put_both32(root_extent, map(get_le32(root_extent)));
}

// Writes the primary descriptor, the Joliet one when on, then the terminator: 3 or 2 sectors,
// matching what the descriptor stage's sizing callback adds to next_sector.
void write_descriptors(std::FILE* out) {
  sector_rebase map = view_map();
  uint8_t sector[kSectorSize];
  fill_primary_descriptor(sector);
  rebase_descriptor(sector, path_table_bytes, l_path_table_sector, m_path_table_sector, map);
  write_output(sector, 1, kSectorSize, out);
  if (settings.joliet) {
    fill_joliet_descriptor(sector);
    rebase_descriptor(sector, joliet_path_table_bytes, joliet_l_path_table_sector, joliet_m_path_table_sector,
                      map);
    write_output(sector, 1, kSectorSize, out);
  }
  write_terminator(out);
}

void write_table_pair(const std::vector<uint8_t>& l_table, const std::vector<uint8_t>& m_table,
                      const path_table_figures& figures, std::FILE* out) {
  sector_rebase map = view_map();
  for (bool big : {false, true}) {
    // A copy by value, so rebasing leaves the built tables intact for the image's own path tables.
    std::vector<uint8_t> table = big ? m_table : l_table;
    // A table shorter than the counted size fails the stage. When only the big-endian table is
    // short, the little-endian one has already been written.
    if (table.size() < figures.bytes) {
      fail_stage(fault_text("Partition 1: path table of %u byte(s), %u expected.\n", unsigned(table.size()),
                            figures.bytes));
      return;
    }
    // Zero-pads to whole sectors: a 100-byte table with figures.sectors 1 becomes 2048 bytes
    // before it is written.
    table.resize(size_t(figures.sectors) * kSectorSize, 0);
    rebase_path_table(table, figures.bytes, big, map);
    write_output(table.data(), figures.sectors, kSectorSize, out);
  }
}

// One copy, rebased, after the other, in the order and at the distances of
// the image's own: the map moves each address by the same amount.
void write_copy(std::vector<uint8_t>& bytes, uint32_t record_bytes, uint32_t sector, uint32_t& expected,
                const sector_rebase& map, std::FILE* out) {
  // Each directory must begin where the previous one ended in the image's own layout; only then
  // can the copy keep the image's order and spacing.
  if (sector != expected) {
    fail_stage(fault_text("Partition 1: a directory at sector %u, where its copy expects sector %u.\n", sector,
                          expected));
    return;
  }
  rebase_directory(bytes, record_bytes, sector, map);
  // The directory writers align both sinks to whole sectors, so this division leaves no remainder
  // there.
  uint32_t sectors = uint32_t(bytes.size() / kSectorSize);
  write_output(bytes.data(), sectors, kSectorSize, out);
  expected += sectors;
}

void write_directories_copy(std::FILE* out) {
  sector_rebase map = view_map();
  // The walk's first directory is expected to sit at the root's sector, where the ISO 9660 region
  // of view_map also starts.
  uint32_t expected = image_root->dir_sector;
  for (image_dir* dir : iso_directories(image_root)) {
    uint32_t record_sectors = sectors_for(dir->dir_size);
    storing_sink records(record_sectors * kSectorSize), continuation;
    // The continuation bytes are placed right after the directory's record sectors, the same place
    // iso_directory_sectors counts them.
    put_directory(dir, records, continuation, dir->dir_sector + record_sectors);
    records.align(kSectorSize);
    continuation.align(kSectorSize);
    std::vector<uint8_t> bytes = records.bytes();
    bytes.insert(bytes.end(), continuation.bytes().begin(), continuation.bytes().end());
    write_copy(bytes, record_sectors * kSectorSize, dir->dir_sector, expected, map, out);
    // Stops at the first failed directory; later ones would no longer be where expected says.
    if (stage_failed()) return;
  }
  if (!settings.joliet) return;
  // The Joliet copies are checked against their own chain, starting at the root's Joliet sector.
  expected = image_root->joliet_sector;
  store_joliet_directories([&](const image_dir& dir, const storing_sink& sink) {
    std::vector<uint8_t> bytes = sink.bytes();
    write_copy(bytes, uint32_t(bytes.size()), dir.joliet_sector, expected, map, out);
  });
}

}  // namespace

void register_partition_view_stages() {
  // With no partition offset, no stage is added and g_view stays untouched.
  if (settings.partition_offset == 0) return;
  g_view.get() = view_layout{};
  add_stage(stage_place::after_version_block,
            {"Partition 1 system area",
             [](uint32_t start) {
               // The partition starts partition_offset sectors past the session base.
               g_view.get().start = session_base + settings.partition_offset;
               uint32_t descriptors = g_view.get().start + kDescriptorSector;
               // The image's own descriptors must end by the partition's sector 16. Example: with
               // session_base 0 and offset 16, the partition's descriptors go at sector 32, so a
               // start of 34 fails.
               if (start > descriptors) {
                 fail_stage(fault_text(
                     "The volume descriptors reach sector %u: partition 1 needs its own at sector %u.\n", start,
                     descriptors));
                 return;
               }
               // Jumps next_sector to the partition's descriptor sector; the gap is written as
               // zeros by this stage's writer.
               next_sector = descriptors;
             },
             nullptr,
             [](std::FILE* out) {
               // Zero sectors from where the output stands up to the partition's sector 16, so its
               // descriptors land at the sector the sizing reserved.
               write_zero_sectors(g_view.get().start + kDescriptorSector - sectors_written, out);
             }});
  add_stage(stage_place::after_version_block,
            {"Partition 1 volume descriptors", [](uint32_t) { next_sector += settings.joliet ? 3 : 2; },
             nullptr, write_descriptors});
  // The figures of the partition's table are stored into g_view, where view_map reads the sectors
  // of its copies.
  add_stage(stage_place::after_version_block,
            path_table_stage("Partition 1 path table", count_path_table, g_view.get().table, nullptr,
                             [](std::FILE* out) {
                               const path_table_pair& tables = built_path_tables();
                               write_table_pair(tables.l_table(), tables.m_table(), g_view.get().table, out);
                             }));
  if (settings.joliet) {
    add_stage(stage_place::after_version_block,
              path_table_stage("Partition 1 Joliet path table", count_joliet_path_table,
                               g_view.get().joliet_table, nullptr, [](std::FILE* out) {
                                 write_table_pair(joliet_path_table(false), joliet_path_table(true),
                                                  g_view.get().joliet_table, out);
                               }));
  }
  // The ISO 9660 copy starts at the stage's first sector and the Joliet copy follows it directly.
  // Their sum is widened to 64 bits before advancing.
  add_stage(stage_place::after_version_block,
            {"Partition 1 directory tree",
             [](uint32_t start) {
               view_layout& view = g_view.get();
               view.dirs = start;
               view.dir_sectors = iso_directory_sectors();
               view.joliet_dirs = start + view.dir_sectors;
               view.joliet_sectors = joliet_directory_sectors();
               advance_next_sector(uint64_t(view.dir_sectors) + view.joliet_sectors);
             },
             nullptr, write_directories_copy});
}
