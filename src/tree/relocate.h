// Deep directory relocation: directories below the depth limit move into the
// relocation directory; Rock Ridge CL/PL/RE entries keep the true shape.
#pragma once

#include <sys/stat.h>

#include "diag/fault.h"
#include "run/run_local.h"

struct image_dir;
struct image_entry;

/// Makes relocation_dir ("rr_moved", or ".rr_moved" with -hide-rr-moved).
void create_relocation_dir();
/// After the scan: when a source entry in the root has the relocation
/// directory's name, the relocation directory takes the name with "_1"
/// (or the first free number) appended, in every tree that shows it.
void settle_relocation_name();
/// Moves the directory entry found in dir into the relocation directory:
/// returns the moved directory (its own entry is the copy in the relocation
/// directory), which the scan then fills. finish_relocation, after that
/// scan, turns the entry into its placeholder; stat_status is reduced in
/// place to the placeholder's status.
image_dir* relocate_directory(image_entry* entry, const char* whole_path, const char* name,
                              const struct stat* stat_status, const struct stat* lstat_status);
void finish_relocation(image_dir* dir, image_entry* entry, image_dir* moved, struct stat* stat_status);
/// Hides the relocation directory when nothing visible is left in it.
void hide_empty_relocation_dir();
/// Fills the PL and CL sector fields once directories have sectors, then
/// runs the after-relocation-links hooks (relocations carried over from a
/// previous session); the fault when a moved directory is not found.
maybe_fault fix_relocation_links();
/// Sets the Rock Ridge link counts of directories.
void set_tree_link_counts(image_dir* dir);
