// Walks over the directory tree without recursion. How deep the tree is
// depends on the input (graft points can nest tens of thousands of
// directories), so no walk may use a stack frame per level.
#pragma once

#include <cstddef>

#include "tree/tree.h"

/// What a visit asks of the walk.
enum class walk_step { descend, skip_children, stop };

/// Visits `first`, then each directory of its subtree in pre-order (a
/// directory, then the subtree of each of its children in list order), then
/// the following siblings of `first` with their subtrees: the order of the
/// classic recursive walk over a sibling list. Returns false when a visit
/// said stop.
template <typename Visit>
bool walk_dirs(image_dir* first, Visit&& visit) {
  image_dir* dir = first;
  size_t depth = 0;
  while (dir != nullptr) {
    walk_step step = visit(dir);
    if (step == walk_step::stop) return false;
    if (step == walk_step::descend && dir->first_child != nullptr) {
      dir = dir->first_child;
      depth++;
      continue;
    }
    while (dir->next_sibling == nullptr) {
      if (depth == 0) return true;
      dir = dir->parent;
      depth--;
    }
    dir = dir->next_sibling;
  }
  return true;
}
