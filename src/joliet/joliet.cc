// Joliet is not built yet: the stages register nothing.
#include "joliet/joliet.h"

#include "writer/joliet_stages.h"

uint32_t joliet_path_table_bytes = 0;
uint32_t joliet_path_table_sectors = 0;

int joliet_finish_tree(image_dir*) { return 0; }
void register_joliet_descriptor_stage() {}
void register_joliet_path_table_stage() {}
void register_joliet_directory_stage() {}
