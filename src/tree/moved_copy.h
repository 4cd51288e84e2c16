// The moved copy of a relocation placeholder: one lookup for every view that
// shows relocated directories at their true place (Joliet, UDF).
#pragma once

#include <vector>

struct image_dir;
struct image_entry;

/// The moved copy of a relocation placeholder: the entry, in a relocation
/// directory, whose `placeholder` is entry. Placeholders of this run's
/// relocation and those carried over from a previous session (their CL
/// entries read back and paired with their RE entries by the merge) are
/// found alike; any other entry gives null. The lookup is made from the
/// whole tree on first use, once the tree is finished.
const image_entry* moved_copy_of(const image_entry* entry);
/// Whether entry stands for a relocated directory: it has a moved copy or
/// was made a placeholder by this run (EF_RELOCATED).
bool is_relocation_placeholder(const image_entry* entry);
/// Whether dir is a relocation directory: relocation_dir, or a directory
/// of a previous session that holds moved copies (its relocation directory
/// had another name). Joliet and UDF show neither.
bool is_relocation_directory(const image_dir* dir);
/// Every relocation directory, relocation_dir first when there is one.
const std::vector<image_dir*>& relocation_directories();
/// Drops the lookup (when the writers are done with it, or the tree changed).
void forget_moved_copies();
