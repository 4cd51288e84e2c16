// The three Joliet layout stages, added at their places in the chain while
// Joliet is on.
#include "joliet/joliet_stages.h"

#include "settings/settings.h"
#include "joliet/joliet.h"
#include "writer/directories.h"
#include "writer/layout.h"

void register_joliet_stages() {
  if (!settings.joliet) return;
  // The descriptor's size step ignores its start sector and only reserves one sector by advancing
  // next_sector.
  add_stage(stage_place::before_terminator, {"Joliet Volume Descriptor", [](uint32_t) { next_sector++; },
                                             build_joliet_root_record, write_joliet_descriptor});
  // The size step counts the table's bytes by building a throwaway table; the build step numbers
  // and sorts the directories and fills the tables.
  add_stage(stage_place::path_tables,
            path_table_stage("Joliet path table", count_joliet_path_table, the_run.joliet_path_table,
                             build_joliet_path_tables, write_joliet_path_tables));
  // No build step here: assign_joliet_directories hands out the sectors.
  add_stage(stage_place::directories,
            {"Joliet directory tree", assign_joliet_directories, nullptr, write_joliet_directories});
}

// Only the clash count is reset here.
void reset_joliet_state() { joliet_clash_count = 0; }
