// The Joliet tree: a second hierarchy with UCS-2 names over the same image
// tree and the same file data. Each directory gets its own Joliet order,
// size, sector and path-table number; the three Joliet layout stages write
// the supplementary volume descriptor, the two path tables and the
// directories.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "iso9660/byte_sink.h"
#include "run/run_local.h"
#include "run/run_state.h"

struct image_dir;
struct image_entry;

/// Clashing name pairs found in the directory ordered last.
extern run_local<int> joliet_clash_count;

/// Orders dir, its subtree and its following siblings for Joliet and sizes
/// their Joliet directories. Each clash is reported; the
/// pass stops after the first directory with clashes and returns their
/// number, else 0.
int joliet_finish_tree(image_dir* dir);
/// Joliet order of two entries of one directory: "." then "..", then the
/// names by UCS-2 value, a ";" ending a name; <0, 0 or >0.
int joliet_compare_entries(const image_entry* a, const image_entry* b);
/// Whether two entries would get the same Joliet identifier: their names
/// agree in the first joliet_name_limit bytes.
bool joliet_names_clash(const image_entry* a, const image_entry* b);
/// Path-table order of two directories: the root, then by the Joliet
/// parent's number, then by name; <0, 0 or >0.
int joliet_compare_dirs(const image_dir* a, const image_dir* b);
/// The records of one Joliet directory, in Joliet order: counted by the
/// ordering pass (the directory's size), stored by the write step.
void put_joliet_directory(byte_sink& sink, image_dir* dir);

/// Size step of "Joliet directory tree": path-table numbers and sectors.
void assign_joliet_directories(uint32_t start);
/// Stores every Joliet directory this session writes, in sector order, and
/// hands each with its bytes (whole sectors) to `each`.
void store_joliet_directories(const std::function<void(const image_dir& dir, const storing_sink& bytes)>& each);
/// Write step of "Joliet directory tree": every Joliet directory.
void write_joliet_directories(std::FILE* out);

/// Size step of "Joliet path table": the bytes of one table, counted by the
/// function that builds it.
uint32_t count_joliet_path_table();
/// Generate step of "Joliet path table": builds the L and M tables.
void build_joliet_path_tables();
/// The table built last (L: little-endian, M: big-endian).
const std::vector<uint8_t>& joliet_path_table(bool big_endian);
/// Write step of "Joliet path table": the L table, then the M table.
void write_joliet_path_tables(std::FILE* out);

/// Generate step of "Joliet Volume Descriptor": the root's directory record.
void build_joliet_root_record();
const uint8_t* joliet_root_record();
/// Fills the supplementary volume descriptor (2048 bytes).
void fill_joliet_descriptor(uint8_t* sector);
void write_joliet_descriptor(std::FILE* out);

/// Clears the clash count (the rest of the Joliet state is in the run object).
void reset_joliet_state();
