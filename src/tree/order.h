// ISO 9660 order of one directory's entries.
#pragma once

struct image_entry;

/// Sorts a directory's list: visible entries in ISO 9660 order, then the
/// hidden ones. visible_dots is how many of the directory's "." and ".."
/// records are written before them: a directory of fewer than two records
/// is refused. Returns the number of problems found (0 = good).
int order_directory(image_entry** head, bool is_relocation_dir, int visible_dots);
/// Negative, 0 or positive, as a before b, equal, after. Counts clashes.
int compare_entries(const image_entry* a, const image_entry* b);
