// Name finishing: unique identifiers per directory, translation tables,
// record lengths, ordering and directory sizes.
#pragma once

#include "diag/fault.h"

struct image_dir;

/// Finishes a directory, its subtree and its following siblings; stops at the
/// first fault (returned) or the first failed sort (its value in
/// *sort_failures, which is 0 when all succeeded).
maybe_fault finish_tree(image_dir* dir, int* sort_failures);
/// Finishes one directory: the fault of what cannot be finished, or nothing
/// with *sort_result set to 0 or to the failure value of the sort.
maybe_fault finish_directory(image_dir* dir, int* sort_result);
/// Length of a directory record for an identifier of n bytes and a Rock
/// Ridge record part of rr bytes.
int record_length(int n, int rr);
