// Directory records and path tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "iso9660/path_table.h"
#include "run/run_state.h"

struct image_dir;

/// Writes every directory written in this session, in sector order.
void write_directories(std::FILE* out);
/// Writes one directory and its Rock Ridge continuation area; bytes other
/// than those its size step counted fail the stage ("Directory tree").
void write_one_directory(image_dir* dir, std::FILE* out);
/// Size step of "Path table": the bytes of one table, counted by the function
/// that builds it. A directory without its own entry fails the stage.
uint32_t count_path_table();
/// Builds both path tables (generate step of "Path table"); a parent number
/// beyond 16 bits fails the stage.
void build_path_tables();
/// The tables build_path_tables made, until write_path_tables releases them.
const path_table_pair& built_path_tables();
/// Writes both path tables (write step of "Path table").
void write_path_tables(std::FILE* out);
/// A path-table stage: its size step sets the table's bytes to count() and
/// its sectors to the even number that holds them; the L table goes at the
/// start, the M table after it, and the two sectors are recorded.
layout_stage path_table_stage(const char* name, std::function<uint32_t()> count, path_table_figures& table,
                              std::function<void()> build, std::function<void(std::FILE*)> write);
/// Write step of a path-table stage: pads both tables to `sectors` sectors
/// and writes the L table, then the M table; releases them.
void write_path_table_pair(path_table_pair& tables, uint32_t sectors, std::FILE* out);
