// Entries hidden from the HFS volume (-hide-hfs, -hide-hfs-list): marked
// while the scan still has the pattern list, read when the volume is laid out.
#pragma once

struct image_entry;
struct image_dir;

void mark_hfs_hidden(const image_entry& entry);
bool is_hfs_hidden(const image_entry& entry);
/// A directory whose own entry is hidden: everything in it is.
bool hfs_hidden_dir(const image_dir& dir);
