/*
 * Registers the system area stages, then the El Torito descriptor stage when it is enabled, then
 * the Sparc and partition tails, in that order.
 */
#include "boot/boot_stages.h"

#include "boot/eltorito.h"
#include "boot/partition_tables.h"
#include "boot/system_area.h"
#include "settings/settings.h"
#include "writer/layout.h"

void register_boot_stages() {
  register_system_area_stages();
  if (settings.eltorito) add_stage(stage_place::after_primary_descriptor, eltorito_stage());
  register_sparc_boot_tail();
  register_partition_tail();
}
