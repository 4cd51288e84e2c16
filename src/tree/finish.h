// Name finishing: unique identifiers per directory, translation tables,
// record lengths, ordering and directory sizes.
#pragma once

struct image_dir;

/// Finishes a directory, its subtree and its following siblings; stops at the
/// first failure and returns it (0 when all succeeded).
int finish_tree(image_dir* dir);
/// Finishes one directory; 0, or the failure value of the sort.
int finish_directory(image_dir* dir);
/// Length of a directory record for an identifier of n bytes and a Rock
/// Ridge record part of rr bytes.
int record_length(int n, int rr);
