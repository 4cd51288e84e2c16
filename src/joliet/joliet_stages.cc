// The three Joliet layout stages, registered at their places in the chain
// while Joliet is on.
#include "writer/joliet_stages.h"

#include "driver/settings.h"
#include "joliet/joliet.h"
#include "writer/layout.h"

void register_joliet_descriptor_stage() {
  if (!settings.joliet) return;
  register_stage({"Joliet Volume Descriptor", [](uint32_t) { next_sector++; }, build_joliet_root_record,
                  write_joliet_descriptor});
}

void register_joliet_path_table_stage() {
  if (!settings.joliet) return;
  register_stage({"Joliet path table",
                  [](uint32_t start) {
                    joliet_l_path_table_sector = start;
                    joliet_m_path_table_sector = start + joliet_path_table_sectors;
                    next_sector += 2 * joliet_path_table_sectors;
                  },
                  build_joliet_path_tables, write_joliet_path_tables});
}

void register_joliet_directory_stage() {
  if (!settings.joliet) return;
  register_stage({"Joliet directory tree", assign_joliet_directories, nullptr, write_joliet_directories});
}

void reset_joliet_state() {
  joliet_path_table_bytes = 0;
  joliet_path_table_sectors = 0;
  joliet_l_path_table_sector = 0;
  joliet_m_path_table_sector = 0;
  joliet_path_index_counter = 1;
  joliet_clash_count = 0;
}
