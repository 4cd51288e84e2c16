// How the Joliet tree stands in the image tree: which directories it shows,
// in which order they are visited, and who their parents are. A directory
// relocated for ISO 9660 depth shows in Joliet at its source place; the
// relocation directory itself never does.
#pragma once

#include <unordered_map>
#include <vector>

#include "tree/moved_copy.h"
#include "tree/tree.h"
#include "tree/walk.h"
#include "writer/layout.h"

namespace joliet {

/// The Joliet parent of a directory: its parent, or, for a directory moved
/// into a relocation directory (this run's or a previous session's), the
/// directory holding its placeholder.
inline image_dir* parent_of(const image_dir* dir) {
  if (dir->own_entry != nullptr && dir->own_entry->placeholder() != nullptr &&
      dir->own_entry->placeholder()->containing_dir != nullptr && is_relocation_directory(dir->parent)) {
    return dir->own_entry->placeholder()->containing_dir;
  }
  return dir->parent;
}

/// The ordering pass's walk, in the image tree's shape: dir, its subtree, then
/// each following sibling with its subtree (pre-order). A directory with
/// DF_HIDE_JOLIET is left out with its subtree, except relocation_dir, whose
/// subtree is entered; relocation_dir itself is visited only with
/// with_relocation_dir. visit returns false to stop the walk, which then
/// returns false.
template <typename Visit>
bool walk_image_tree(image_dir* dir, bool with_relocation_dir, Visit& visit) {
  return walk_dirs(dir, [with_relocation_dir, &visit](image_dir* each) {
    bool moved_here = is_relocation_directory(each);
    if ((each->tree_flags & DF_HIDE_JOLIET) && !moved_here) return walk_step::skip_children;
    if ((!moved_here || with_relocation_dir) && !visit(each)) return walk_step::stop;
    return walk_step::descend;
  });
}

/// The directories moved into relocation_dir, by their Joliet parent.
using moved_index = std::unordered_map<const image_dir*, std::vector<image_dir*>>;

inline moved_index index_moved_directories() {
  moved_index index;
  for (image_dir* moved_to : relocation_directories()) {
    for (image_dir* dir = moved_to->first_child; dir != nullptr; dir = dir->next_sibling) {
      image_dir* parent = parent_of(dir);
      if (parent != moved_to) index[parent].push_back(dir);
    }
  }
  return index;
}

inline bool shown(const image_dir* dir) {
  return (dir->tree_flags & DF_HIDE_JOLIET) == 0 && !is_relocation_directory(dir);
}

/// Pre-order over the tree as Joliet shows it: dir, the subtree of each
/// shown child, then the subtree of each shown directory moved out of dir.
/// An explicit stack stands in for recursion (the depth is the input's).
template <typename Visit>
void walk_shown_subtree(image_dir* top, const moved_index& moved, Visit& visit) {
  std::vector<image_dir*> pending{top};
  std::vector<image_dir*> children;
  while (!pending.empty()) {
    image_dir* dir = pending.back();
    pending.pop_back();
    visit(dir);
    children.clear();
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      if (shown(child)) children.push_back(child);
    }
    auto found = moved.find(dir);
    if (found != moved.end()) {
      for (image_dir* child : found->second) {
        if (shown(child)) children.push_back(child);
      }
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

/// Visits every directory of the Joliet tree once, in pre-order of the tree
/// as Joliet shows it: a moved directory below the directory that holds its
/// placeholder. Sectors handed out in this order put every directory after
/// its parent; readers that go through an image front to back (libarchive)
/// skip a directory that lies before its parent.
template <typename Visit>
void walk_joliet_tree(Visit& visit) {
  if (image_root == nullptr) return;
  moved_index moved = index_moved_directories();
  walk_shown_subtree(image_root, moved, visit);
}

/// Size of a directory or path table in whole sectors, as bytes.
inline uint32_t round_to_sector(uint32_t bytes) { return sectors_for(bytes) * kSectorSize; }

}  // namespace joliet
