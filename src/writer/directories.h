// Directory records and path tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "run/run_state.h"

struct image_dir;

extern uint32_t rr_bytes_total;
extern uint32_t path_table_sectors;
/// Sectors of the L and M path tables (optional ones are always 0).
extern uint32_t l_path_table_sector;
extern uint32_t m_path_table_sector;

/// Writes every directory written in this session, in sector order.
void write_directories(std::FILE* out);
/// Writes one directory and its Rock Ridge continuation area.
void write_one_directory(image_dir* dir, std::FILE* out);
/// Builds both path tables (generate step of "Path table").
void build_path_tables();
/// Writes both path tables (write step of "Path table").
void write_path_tables(std::FILE* out);
/// A path-table stage: the L table at the start, the M table after it, each
/// `sectors` long (read when sized); the two sectors are recorded.
layout_stage path_table_stage(const char* name, const uint32_t& sectors, uint32_t& l_sector, uint32_t& m_sector,
                              std::function<void()> build, std::function<void(std::FILE*)> write);
