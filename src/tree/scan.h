// Reading the source trees into the image tree.
#pragma once

#include <sys/stat.h>

struct image_dir;
struct image_entry;

/// Longest source path the scan builds (directory, "/", name, terminator).
inline constexpr int kSourcePathBuffer = 4096;

/// Applies the ownership and permission overrides (-r, -uid, -gid,
/// -file-mode, -dir-mode) to a status record.
void adjust_status(struct stat* status);
/// stat / lstat followed by adjust_status when adjustment is on.
int stat_adjusted(const char* path, struct stat* status);
int lstat_adjusted(const char* path, struct stat* status);

/// Where a source file is found: name looked up in the open directory
/// dir_fd, or with dir_fd AT_FDCWD, name is the whole path. The scan works
/// relative to open directories so that the kernel does not walk the whole
/// path again for every file of a deep tree.
struct source_at {
  int dir_fd;
  const char* name;
};

/// Reads one source directory into dir. 1 when the scan took place (or failed
/// in an ordinary way), 0 when the path turned out not to be a directory.
/// path is the directory's whole source path (messages, patterns, entries).
int scan_directory(image_dir* dir, const char* path, image_entry* dir_entry);
int scan_directory_at(image_dir* dir, source_at where, const char* path, image_entry* dir_entry);
/// Examines one source file and adds its entry to dir under short_name.
/// 1 when an entry was made, 0 when skipped or merged into a directory.
int insert_entry(image_dir* dir, const char* whole_path, const char* short_name, int associated_type);
int insert_entry_at(image_dir* dir, source_at where, const char* whole_path, const char* short_name,
                    int associated_type);

/// Identity of the image file when it exists before the scan (a second run,
/// a shell redirect): the scan leaves that file out with a warning.
void set_image_identity(dev_t device, ino_t inode);

/// Whether file placement follows sort weights: with -sort, or once the
/// scan met a DVD-Video weight (which switches it on as -sort would).
bool sort_weights_in_use();
