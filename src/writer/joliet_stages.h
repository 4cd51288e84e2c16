// Hooks through which the Joliet tree joins the layout chain (no-ops while
// Joliet is off).
#pragma once

void register_joliet_descriptor_stage();
void register_joliet_path_table_stage();
void register_joliet_directory_stage();
