// The Joliet tree: UCS-2 names, its own order, directories and path tables.
#pragma once

#include <cstdint>

struct image_dir;

extern uint32_t joliet_path_table_bytes;
extern uint32_t joliet_path_table_sectors;

/// Orders every directory for Joliet; returns the clash count of the first
/// directory with clashes, else 0.
int joliet_finish_tree(image_dir* dir);
