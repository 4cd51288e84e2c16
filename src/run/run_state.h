// The state of one run of the program: the sector counters, the tree roots,
// the pending files, the layout chain with its stage places and the data
// sharing hooks. Everything lives in one object, `the_run`, that tests (and a
// second run in one process) make fresh with reset_run(); the familiar
// names (next_sector, image_root, ...) are references into it. Subsystems
// keep the rest of their per-run state in run_local values (run/run_local.h),
// which reset_run() makes fresh as well. Where a subsystem attaches to the
// scan and the file stage is in run/extension_points.h.
//
// This folder knows the tree only by forward declarations, so the tree, the
// writer and every subsystem can use it without depending on each other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/run_local.h"

struct image_dir;
struct image_entry;
class source_fs;

/// One image sector.
inline constexpr uint32_t kSectorSize = 2048;

/// One piece of the image. The size step advances next_sector by the sectors
/// the stage will write (the generate step may advance it too: file data);
/// the write step writes exactly those sectors through write_output.
struct layout_stage {
  std::string name;
  std::function<void(uint32_t start)> size_step;
  std::function<void()> generate_step;
  std::function<void(std::FILE* out)> write_step;
};

/// The named places of the layout chain, in image order. A subsystem adds its
/// stages at a place with add_stage(); inside one place, stages keep the
/// order in which they were added (the writer adds its own first).
enum class stage_place : uint8_t {
  system_area,               // before "Initial Padbock": HFS header, Sun label, generic boot
  primary_descriptor,        // writer: "Initial Padbock", "Primary Volume Descriptor"
  after_primary_descriptor,  // El Torito boot record
  before_terminator,         // Joliet descriptor
  terminator,                // writer: "End Volume Descriptor"
  after_terminator,          // UDF volume recognition area
  version_block,             // writer: "Version block"
  after_version_block,       // UDF sequences, anchor, file set, file entries
  path_tables,               // writer: "Path table"; then Joliet path table
  directories,               // writer: "Directory tree"; then Joliet directory tree
  after_directories,         // writer: "Directory tree cleanup", "Extension record"
  files,                     // writer: "The File(s)" (its generate step places the data)
  end,                       // after the generating pass, sized at once: see set_end_stage
  tail,                      // after the end stage, sized at once: Sun boot tail
};

/// One file (or in-memory run of data) that the file stage writes.
struct pending_file {
  bool in_memory = false;
  std::string data;  // in-memory data in whole sectors (translation table, boot catalog)
  uint32_t start = 0;
  uint64_t size = 0;
  std::string source_path;
  /// Identity of the source file as scanned (the entry may be gone when the
  /// data is written).
  uint64_t device = 0;
  uint64_t inode = 0;
  image_entry* entry = nullptr;
  uint32_t pad_after = 0;
  uint32_t data_offset = 0;
  bool patched_copy = false;  // in-memory copy of a source file (a boot image with its table)
};

/// A stage in the chain, with the sector where its reservation ends.
struct chained_stage {
  layout_stage stage;
  stage_place place;
  uint32_t end_sector = 0;  // next_sector after its size and generate steps
};

/// How big a path table is and where its two copies go, set by the size
/// step of its stage.
struct path_table_figures {
  uint32_t bytes = 0;     // of one copy
  uint32_t sectors = 0;   // of each copy, an even number
  uint32_t l_sector = 0;  // the little-endian copy
  uint32_t m_sector = 0;  // the big-endian copy, right after it
};

struct run_state {
  // Sector counters, in absolute 2048-byte sectors.
  uint32_t session_base = 0;
  uint32_t next_sector = 0;
  uint32_t sectors_written = 0;
  std::FILE* output_stream = nullptr;

  // Tree roots.
  image_dir* image_root = nullptr;
  image_dir* relocation_dir = nullptr;

  // The file stage's list, in image order.
  std::vector<pending_file> pending_files;
  /// Entries that share another entry's data (image_entry::data_owner set).
  std::vector<image_entry*> data_sharers;

  /// The source file system of the scan and the file copy (the platform's
  /// unless a test puts a fake here).
  source_fs* fs = nullptr;
  /// The wall clock of the run (record dates of made entries, the image time,
  /// progress estimates).
  std::function<time_t()> clock;

  // Stages as added, and the chain in image order once the sizing pass ran.
  std::vector<chained_stage> added;
  std::optional<layout_stage> end_stage;
  std::vector<chained_stage> chain;

  // Directories and path tables of the ISO 9660 and Joliet trees: the two
  // path tables, the next path-table number each hands out (from 1), and
  // byte totals for the statistics.
  path_table_figures path_table;
  path_table_figures joliet_path_table;
  uint32_t next_path_index = 1;
  uint32_t joliet_path_index_counter = 1;
  uint32_t dir_bytes_total = 0;
  uint32_t rr_bytes_total = 0;
  uint32_t table_bytes_total = 0;
};

extern run_state the_run;

/// Makes the run state fresh, the run object and every run_local (tests;
/// nothing else holds on to the old one).
void reset_run();
/// The start of a run: as reset_run(), but the source file system, the test
/// seams (run/extension_points.h) and the
/// clock stay (a test's fakes for the run it starts).
void begin_fresh_run();
/// The run's source file system.
source_fs& run_fs();
/// Now, by the run's clock.
time_t run_time();

// The shared names of the run, as references into the run object.
inline uint32_t& session_base = the_run.session_base;
inline uint32_t& next_sector = the_run.next_sector;
inline uint32_t& sectors_written = the_run.sectors_written;
inline std::FILE*& output_stream = the_run.output_stream;
inline image_dir*& image_root = the_run.image_root;
inline image_dir*& relocation_dir = the_run.relocation_dir;
inline std::vector<pending_file>& pending_files = the_run.pending_files;
inline uint32_t& path_table_bytes = the_run.path_table.bytes;
inline uint32_t& path_table_sectors = the_run.path_table.sectors;
inline uint32_t& l_path_table_sector = the_run.path_table.l_sector;
inline uint32_t& m_path_table_sector = the_run.path_table.m_sector;
inline uint32_t& next_path_index = the_run.next_path_index;
inline uint32_t& joliet_path_table_bytes = the_run.joliet_path_table.bytes;
inline uint32_t& joliet_path_table_sectors = the_run.joliet_path_table.sectors;
inline uint32_t& joliet_l_path_table_sector = the_run.joliet_path_table.l_sector;
inline uint32_t& joliet_m_path_table_sector = the_run.joliet_path_table.m_sector;
inline uint32_t& joliet_path_index_counter = the_run.joliet_path_index_counter;
inline uint32_t& dir_bytes_total = the_run.dir_bytes_total;
inline uint32_t& rr_bytes_total = the_run.rr_bytes_total;
inline uint32_t& table_bytes_total = the_run.table_bytes_total;
