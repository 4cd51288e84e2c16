// The system area (the 16 sectors before the volume descriptors) and the
// Sparc boot tail: the Sun disk label with its boot partitions, the generic
// boot area of -G, and the hybrid MBR that lets the image boot from a disk.
#pragma once

#include "diag/fault.h"

/// Checks -B, -G and -isohybrid-mbr once all options are read (files that
/// must exist, combinations that cannot work), then the partition tables'
/// options; the fault of the first that fails.
maybe_fault check_system_area_options();
/// Adds "Sun Disk Label", "Generic Boot" and "Hybrid MBR" to the system
/// area as their options ask.
void register_system_area_stages();
/// With -B: "Sun Boot" in the tail (the boot partitions after the end
/// padding), then the end padding once more.
void register_sparc_boot_tail();
