// Reading boot images and other boot input files safely: never blocking on a
// FIFO, never following a link swapped in after the scan, and only the file
// the scan saw. Failures come back as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct boot_file_read {
  enum status_t { ok, open_failed, not_regular, identity_changed, read_failed } status = ok;
  int error = 0;          // errno of open_failed and read_failed
  uint64_t file_size = 0;  // size of the opened file
  std::string data;       // the bytes read (at most the limit asked for)
};

/// Reads up to limit bytes of a file of the image tree. The file must still
/// be the regular file the scan recorded (device and inode); the last path
/// component is not followed when the scan did not follow links.
boot_file_read read_tree_file(const std::string& path, uint64_t device, uint64_t inode, bool follow_links,
                              size_t limit);
/// Reads up to limit bytes of a named input file, which must be a regular file.
boot_file_read read_input_file(const std::string& path, size_t limit);
