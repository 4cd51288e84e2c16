/*
 * Builds and keeps up the relocation directory that holds moved directories. create_relocation_dir
 * makes it the first child of the root, hidden from Joliet; relocate_directory puts a copy of a
 * directory's entry there, pointing back at the original as placeholder, and returns the directory
 * to scan; finish_relocation turns the original into an empty, EF_RELOCATED record. Once sectors
 * are known, fix_relocation_links writes them into the PL and CL entries, and set_tree_link_counts
 * sets link counts. settle_relocation_name renames the directory when the root already holds its
 * name, and hide_empty_relocation_dir hides it when it has no visible entries.
 */
#include "tree/relocate.h"

#include <cstring>
#include <unordered_map>

#include "diag/diag.h"
#include "diag/run_clock.h"
#include "run/extension_points.h"
#include "settings/settings.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/match.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "tree/walk.h"

namespace {

// Offset of the sector field inside a PL or CL entry (RRIP 4.1.5).
constexpr int kLinkSectorField = 4;

// Without a Rock Ridge area, or without the signature in it, nothing is written.
void write_link_sector(record_parts* entry, const char* signature, uint32_t sector) {
  if (entry == nullptr || entry->rr_area == nullptr) return;
  uint8_t* found = find_susp_entry(entry->rr_area.get(), entry->rr_area_size, signature);
  if (found != nullptr) put_both32(found + kLinkSectorField, sector);
}

}  // namespace

void create_relocation_dir() {
  time_t now = run_time();
  const char* name = settings.hide_rr_moved ? ".rr_moved" : "rr_moved";
  auto* dir = new image_dir;
  dir->parent = image_root;
  dir->depth = 1;
  dir->dir_name = name;
  dir->side_record().whole_name = std::string("./") + name;
  // Plain assignment: DF_HIDE_JOLIET is the directory's only tree flag at creation.
  dir->tree_flags = DF_HIDE_JOLIET;
  relocation_dir = dir;

  image_entry* entry = new_generated_dir_entry(name, image_root, now);
  entry->entry_flags |= EF_HIDE_JOLIET;
  push_entry(image_root, entry);
  dir->own_entry = entry;
  prepend_child(image_root, dir);

  // default_status must be set up before it is copied into the Rock Ridge status, read-only
  // directory mode 0555 with a link count of 2.
  init_default_status();
  if (settings.rock_ridge) {
    struct stat status = default_status;
    status.st_mode = S_IFDIR | 0555;
    status.st_nlink = 2;
    generate_rr_area("", name, entry, &status, &status, 0);
  }
  add_dot_records(dir, &root_source_status);
}

void settle_relocation_name() {
  if (relocation_dir == nullptr) return;
  image_entry* own = relocation_dir->own_entry;
  const std::string base = relocation_dir->dir_name;
  std::string name = base;
  // The first free name wins: "rr_moved" taken tries "rr_moved_1", then "rr_moved_2", and so on.
  for (int n = 1; find_entry_by_name(image_root, name) != nullptr; n++) name = base + "_" + std::to_string(n);
  if (name == base) return;
  // A source entry holds the name in the root: two records of one name in a
  // directory are one too many for every reader, so the program's own
  // directory takes another.
  if (settings.verbosity > 0) {
    diag_printf("Relocated directories go to %s: the source tree has its own %s\n", name.c_str(), base.c_str());
  }
  relocation_dir->dir_name = name;
  relocation_dir->side_record().whole_name = "./" + name;
  own->source_name = name;
  // The ISO name is mapped again and the Rock Ridge area regenerated so both carry the new name,
  // not the old one.
  map_iso_name(name.c_str(), own, true);
  if (settings.rock_ridge) {
    struct stat status = default_status;
    status.st_mode = S_IFDIR | 0555;
    status.st_nlink = 2;
    generate_rr_area("", name.c_str(), own, &status, &status, 0);
  }
}

// The copy is the moved directory's entry: it gets generated naming priority and, as placeholder,
// the entry left in the original parent, which is how moved_copy_of later finds it. RR_REQ_RE asks
// for the RE entry in its Rock Ridge area.
image_dir* relocate_directory(image_entry* entry, const char* whole_path, const char* name,
                              const struct stat* stat_status, const struct stat* lstat_status) {
  if (relocation_dir == nullptr) create_relocation_dir();

  auto* copy = new image_entry;
  copy_entry_fields(copy, entry);
  copy->source_name = entry->source_name;
  copy->whole_name = entry->whole_name;
  if (entry->graft_path()) copy->side_record().graft_path = entry->graft_path();
  copy->naming_priority = kPriorityGenerated;
  copy->side_record().placeholder = entry;
  set_volume_sequence(copy);
  push_entry(relocation_dir, copy);

  if (settings.rock_ridge) generate_rr_area(whole_path, name, copy, stat_status, lstat_status, RR_REQ_RE);

  // While the moved directory is scanned, its entry is in the relocation
  // directory; afterwards it names the directory it was found in.
  copy->containing_dir = relocation_dir;
  // The returned directory is made or found under relocation_dir with the copy as its entry.
  return find_or_make_dir(relocation_dir, whole_path, copy, false);
}

// The entry left behind becomes an empty record with no flags byte set, so it is no directory; the
// mode keeps only its permission bits and no inode number is given.
void finish_relocation(image_dir* dir, image_entry* entry, image_dir* moved, struct stat* stat_status) {
  moved->own_entry->containing_dir = dir;
  stat_status->st_size = 0;
  stat_status->st_mode &= 0777;
  entry->data_size = 0;
  put_both32(entry->iso_record + dr::kDataLength, 0);
  entry->iso_record[dr::kFlags] = 0;
  entry->inode_number = NO_INODE;
  entry->entry_flags |= EF_RELOCATED;
}

void hide_empty_relocation_dir() {
  // Any visible entry keeps the directory; with no entries at all it is hidden as well.
  for (image_entry* entry = relocation_dir->entries; entry != nullptr; entry = entry->next) {
    if ((entry->entry_flags & EF_HIDE_ISO) == 0) return;
  }
  relocation_dir->tree_flags |= DF_HIDE_ISO;
  relocation_dir->own_entry->entry_flags |= EF_HIDE_ISO;
}

maybe_fault fix_relocation_links() {
  if (relocation_dir->tree_flags & DF_HIDE_ISO) return {};
  image_entry* entry = relocation_dir->entries;
  // The moved directories by their entry, so that each entry finds its
  // directory in one step however many directories were moved.
  std::unordered_map<const image_entry*, image_dir*> moved_by_entry;
  for (image_dir* child = relocation_dir->first_child; child != nullptr; child = child->next_sibling) {
    moved_by_entry.emplace(child->own_entry, child);
  }
  for (; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_ISO) continue;
    auto found = moved_by_entry.find(entry);
    // Every visible entry of the relocation directory must be a moved directory's own entry, else
    // the links cannot be written.
    if (found == moved_by_entry.end()) return fault_text("Unable to locate directory parent\n");
    image_dir* moved = found->second;
    if (entry->containing_dir != nullptr && entry->placeholder() != nullptr) {
      // The PL in the moved directory's ".." names the sector of its original parent, the CL in
      // the placeholder names the moved directory's sector; containing_dir then goes back to
      // relocation_dir, where the copy really sits.
      write_link_sector(&moved->dotdot, "PL", entry->containing_dir->dir_sector);
      write_link_sector(entry->placeholder(), "CL", moved->dir_sector);
      entry->containing_dir = relocation_dir;
    }
  }
  // Hooks run in order; the first fault stops the rest and is returned.
  for (const auto& after : run_hooks.after_relocation_links) {
    if (maybe_fault failed = after()) return failed;
  }
  // Each of these records describes the root, whose link count grows with the relocation
  // directory.
  bump_link_count(&dot_of(*image_root));
  bump_link_count(&image_root->dotdot);
  for (image_dir* child = image_root->first_child; child != nullptr; child = child->next_sibling) {
    bump_link_count(&child->dotdot);
  }
  return {};
}

// A directory's count is 2 for "." and its parent link plus its visible subdirectories plus
// visible relocated placeholders, which still stand for subdirectories. Two visible children, one
// hidden and one placeholder give 2 + 1 + 2 = 5 on the own entry, on "." and on every child's
// "..". Hidden subtrees are skipped whole.
void set_tree_link_counts(image_dir* top) {
  walk_dirs(top, [](image_dir* dir) {
    if (dir->tree_flags & DF_HIDE_ISO) return walk_step::skip_children;
    uint32_t count = 0;
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      if ((child->tree_flags & DF_HIDE_ISO) == 0) count++;
    }
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      if ((entry->entry_flags & EF_RELOCATED) && (entry->entry_flags & EF_HIDE_ISO) == 0) count++;
    }
    set_link_count(dir->own_entry, count + 2);
    set_link_count(&dot_of(*dir), count + 2);
    for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
      set_link_count(&child->dotdot, count + 2);
    }
    return walk_step::descend;
  });
}
