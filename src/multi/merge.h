// Merging the previous session into the image tree: the new scan wins where
// names meet, unchanged files keep their old sectors, everything the new
// scan does not mention is carried over with its old sectors, Rock Ridge
// areas and names; directories are always written anew, and the relocation
// links of directories an old session moved are pointed at their new sectors.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/fault.h"
#include "multi/old_reader.h"

struct image_dir;
struct image_entry;

/// Merges the old directory that old_record describes into dir, and below
/// it recursively. The first fault met ends the merge and comes back.
old_status merge_previous_session(image_dir* dir, const uint8_t* old_record);

/// Old-session entries of one directory, in disc order; a matched or linked
/// entry leaves its slot empty.
struct old_entries : std::vector<image_entry*> {
  /// Slots by name, built on the first match, so that matching a wide
  /// directory stays linear.
  std::unordered_map<std::string, std::vector<size_t>> by_name;
  bool indexed = false;
};

/// Finds the old namesake of a new entry: 0 none, 1 a file, 2 a directory,
/// -1 an error (its fault in *fault when given). The old entry is taken out
/// of the array and handed to *out, or released when out is null.
int match_old_entry(old_entries& olds, image_entry* entry, image_entry** out, old_status* fault = nullptr);
/// Carries the old entries left in the array over into dir (old directories
/// are read and merged on the way).
old_status merge_remaining_entries(image_dir* dir, old_entries& olds);

/// Pairs old RE entries with the CL entries that pointed at them.
void link_old_relocations();
/// Points the PL and CL entries of relocations carried over at the new
/// directory sectors; runs once all directories have their sectors.
maybe_fault fix_old_relocation_links();
