// Operations on the image tree (the records are in model/image_tree.h) and
// the tree-wide state.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "model/image_tree.h"
#include "run/run_state.h"

// Tree-wide state (the roots image_root and relocation_dir live in the run
// object, run/run_state.h).
/// Status record for entries without a source file; callers set st_mode and
/// st_nlink just before each use.
extern run_local<struct stat> default_status;
/// Status of the first source tree's top directory (the root's "..").
extern run_local<struct stat> root_source_status;
extern run_local<uint32_t> renamed_count;

/// Takes the run's default time once and fills default_status.
void init_default_status();
/// The run's default time (the record date of generated entries).
time_t default_time();

/// Makes (or, with reuse, finds) the directory for the last component of
/// path below parent; see the tree primitives for the details.
image_dir* find_or_make_dir(image_dir* parent, const char* path, image_entry* entry, bool reuse);
/// The directory a graft point names by the first `length` bytes of its
/// text, under `parent`: found there, or made and given that prefix as its
/// source path (kept shared, not copied).
image_dir* find_or_make_graft_dir(image_dir* parent, const std::shared_ptr<const std::string>& text, size_t length);
/// Makes the missing "." and ".." records of the directory.
void add_dot_records(image_dir* dir, const struct stat* parent_status);
/// Keeps an entry made for "." or ".." (in no list) as the directory's dot
/// record of that name: the record parts, identity and Macintosh record.
void keep_dot_record(image_dir* dir, image_entry& made);
/// The entry of the root's "." (its record parts moved from the dot
/// record): the root's own entry and the volume descriptor's root record
/// from then on.
void make_root_dot_own_entry(image_dir* root);
/// Unlinks and releases an empty directory node.
void remove_empty_dir(image_dir* parent, image_dir* child);
/// Finds an entry by a path of source names; null when there is none.
image_entry* search_tree_file(image_dir* dir, const char* path);
/// One line per directory, depth first: sector, size, name.
void print_dir_layout(image_dir* dir);
/// The word for a file type in messages ("regular file", "dir", ...).
const char* file_type_name(mode_t mode);

/// Copies the plain fields of an entry (record, identity, flags, weight,
/// priority); strings and the Rock Ridge area are not shared.
void copy_entry_fields(image_entry* to, const image_entry* from);
/// A directory entry the program makes itself (no source identity, naming
/// priority of generated names, identifier mapped, dated `when`).
image_entry* new_generated_dir_entry(const std::string& name, image_dir* parent, time_t when);
/// A file the program makes itself in `dir` (the translation table, the boot
/// catalog), at the head of its list: data held in memory (TABLE_FILE_INODE),
/// `size` bytes, dated the run's default time. The caller maps its ISO 9660
/// name once its flags are set.
image_entry* new_generated_file_entry(const std::string& name, image_dir* dir, uint32_t size);
/// Puts an entry at the head of a directory's list.
void push_entry(image_dir* dir, image_entry* entry);
/// The newest entry of dir with that source name, or null; the relocation
/// directory's own entry is not a source entry and is never returned.
image_entry* find_entry_by_name(image_dir* dir, std::string_view name);
/// The same lookup with the relocation directory's entry included.
image_entry* find_entry_or_relocation(image_dir* dir, std::string_view name);
/// The first child of dir with that directory name, or null.
image_dir* find_child_by_name(image_dir* dir, std::string_view name);
/// Appends (or, for the relocation directory, prepends) a child directory.
void append_child(image_dir* parent, image_dir* child);
void prepend_child(image_dir* parent, image_dir* child);
/// Frees the lookup indexes of every directory under root (the scan and the
/// merge are done with them); a later lookup builds them again as needed.
void drop_lookup_indexes(image_dir* root);

/// Writes the volume sequence number into an entry's record.
void set_volume_sequence(image_entry* entry);
