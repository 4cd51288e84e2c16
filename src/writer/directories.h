// Directory records and path tables.
#pragma once

#include <cstdint>
#include <cstdio>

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
