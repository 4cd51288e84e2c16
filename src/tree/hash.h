// Identity and name tables: hard links share data through the file table,
// directory loops are noticed through the directory table, and the name table
// holds one directory's ISO 9660 names while they are made unique.
//
// All three are hashed containers that stay O(1) per operation however large
// the tree grows; lookups return the most recently added match.
#pragma once

#include <cstdint>
#include <string>

#include "diag/fault.h"

struct image_entry;

struct file_hash_node {
  uint64_t inode_number;
  uint64_t device_number;
  uint32_t start_sector;
  uint64_t data_size;
  image_entry* entry;
};

/// Records where an entry's data lies (checks that a non-empty file did not
/// get sector 0 and an empty one got no sector).
maybe_fault file_hash_add(image_entry* entry);
/// The newest node for this identity, or null (always null while inode
/// caching is off or for sentinel identities).
const file_hash_node* file_hash_find(uint64_t device, uint64_t inode);
void file_hash_clear();

void dir_hash_add(uint64_t device, uint64_t inode);
bool dir_hash_find(uint64_t device, uint64_t inode);

void name_hash_clear();
void name_hash_add(image_entry* entry);
/// The entry whose current identifier equals name, comparing up to the first
/// ";" or terminator on both sides; null when there is none.
image_entry* name_hash_find(const char* name);
/// 0 when the entry was in the table and is removed, 1 otherwise.
int name_hash_remove(image_entry* entry);

/// Remembers, per candidate pattern, how many candidates are known to be
/// taken, so that a directory of many colliding names does not test the same
/// candidates again and again. Names are only ever added to a directory's
/// table (a renamed entry's old name passes to the entry it clashed with), so
/// a candidate found taken stays taken until the table is cleared.
int& name_hash_candidate_cursor(const std::string& pattern);
