// How the Joliet tree stands in the image tree: which directories it shows,
// in which order they are visited, and who their parents are. A directory
// relocated for ISO 9660 depth shows in Joliet at its source place; the
// relocation directory itself never does.
#pragma once

#include "tree/tree.h"
#include "writer/layout.h"

namespace joliet {

/// The Joliet parent of a directory: its parent, or, for a directory moved
/// into relocation_dir, the directory holding its placeholder.
inline image_dir* parent_of(const image_dir* dir) {
  if (relocation_dir != nullptr && dir->parent == relocation_dir && dir->own_entry != nullptr &&
      dir->own_entry->placeholder != nullptr && dir->own_entry->placeholder->containing_dir != nullptr) {
    return dir->own_entry->placeholder->containing_dir;
  }
  return dir->parent;
}

/// Visits dir, its subtree, then each following sibling and its subtree (pre-order)
/// for every directory of the Joliet tree. A directory with DF_HIDE_JOLIET is left
/// out with its subtree, except relocation_dir, whose subtree is entered; it is
/// itself visited only with with_relocation_dir. visit returns false to stop the
/// walk, and the walk then returns false.
template <typename Visit>
bool walk_tree(image_dir* dir, bool with_relocation_dir, Visit& visit) {
  for (; dir != nullptr; dir = dir->next_sibling) {
    bool moved_here = dir == relocation_dir;
    if ((dir->tree_flags & DF_HIDE_JOLIET) && !moved_here) continue;
    if ((!moved_here || with_relocation_dir) && !visit(dir)) return false;
    if (dir->first_child != nullptr && !walk_tree(dir->first_child, with_relocation_dir, visit)) return false;
  }
  return true;
}

/// Size of a directory or path table in whole sectors, as bytes.
inline uint32_t round_to_sector(uint32_t bytes) { return sectors_for(bytes) * kSectorSize; }

}  // namespace joliet
