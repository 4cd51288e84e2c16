/*
 * Answers questions about relocated directories from two lazily built run_local tables: a map from
 * each placeholder to the entry whose placeholder() points at it, and the list of relocation
 * directories. Every query builds both on first use through g_built; forget_moved_copies drops
 * them and clears the flag, so the next query rebuilds from the tree as it then stands.
 */
#include "tree/moved_copy.h"

#include <unordered_map>

#include "run/run_local.h"
#include "tree/tree.h"
#include "tree/walk.h"

namespace {

run_local<std::unordered_map<const image_entry*, const image_entry*>> g_moved_copy;
run_local<std::vector<image_dir*>> g_relocation_dirs;
run_local<bool> g_built;

void build() {
  g_built = true;
  // relocation_dir goes in first, so it leads relocation_directories(); other directories join
  // only when they hold copies.
  if (relocation_dir != nullptr) g_relocation_dirs.push_back(relocation_dir);
  if (image_root == nullptr) return;
  // Moved copies sit in relocation_dir, or, carried over from a session
  // whose relocation directory had another name, in that old directory:
  // the whole tree is looked through.
  walk_dirs(image_root, [](image_dir* dir) {
    bool holds_copies = false;
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      if (entry->placeholder() == nullptr) continue;
      // emplace keeps the first copy found when two entries name the same placeholder.
      g_moved_copy.emplace(entry->placeholder(), entry);
      holds_copies = true;
    }
    if (holds_copies && dir != relocation_dir) g_relocation_dirs.push_back(dir);
    return walk_step::descend;
  });
}

}  // namespace

const image_entry* moved_copy_of(const image_entry* entry) {
  if (!g_built) build();
  auto found = g_moved_copy.find(entry);
  return found == g_moved_copy.end() ? nullptr : found->second;
}

bool is_relocation_placeholder(const image_entry* entry) {
  return (entry->entry_flags & EF_RELOCATED) != 0 || moved_copy_of(entry) != nullptr;
}

bool is_relocation_directory(const image_dir* dir) {
  // relocation_dir is answered without building the tables; a null dir with no relocation_dir
  // gives false.
  if (dir == relocation_dir) return dir != nullptr;
  if (!g_built) build();
  for (const image_dir* each : g_relocation_dirs.get()) {
    if (each == dir) return true;
  }
  return false;
}

const std::vector<image_dir*>& relocation_directories() {
  if (!g_built) build();
  return g_relocation_dirs;
}

void forget_moved_copies() {
  // Swapping with empty containers releases their memory, not just their contents.
  std::unordered_map<const image_entry*, const image_entry*>().swap(g_moved_copy);
  std::vector<image_dir*>().swap(g_relocation_dirs);
  g_built = false;
}
