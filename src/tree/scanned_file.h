// Opening a source file again after the scan, for reading its data.
//
// Between the scan and the read the path may have changed: a symbolic link
// or a FIFO swapped in, or another file renamed over it. A FIFO would block
// the open (and the read) for ever, and any other file would put data into
// the image that the scan never saw. So the open neither follows a final
// symbolic link (unless links are followed anyway) nor waits for a writer,
// and what it opened must be the regular file the scan recorded.
#pragma once

#include <cstdint>

/// Why open_scanned_file gave no descriptor.
enum class scanned_open_error {
  none,
  cannot_open,   // open failed (errno says why)
  not_regular,   // no longer a regular file
  not_the_same,  // another file (device or inode number differ)
};

struct scanned_open_result {
  int fd = -1;
  scanned_open_error error = scanned_open_error::none;
};

/// Opens path read-only, blocking reads, close-on-exec. `follow_links`
/// allows a final symbolic link; device and inode are checked unless the
/// scan recorded no identity (a sentinel value).
scanned_open_result open_scanned_file(const char* path, uint64_t device, uint64_t inode, bool follow_links);
