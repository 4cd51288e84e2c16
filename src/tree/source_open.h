// Opening a source file again after the scan, to read its data. Between the
// scan and the read the file may have been replaced: by a link to a file the
// user never named (its bytes would go into the image), by a fifo (an
// ordinary open would block for ever), by a device or by another file. Every
// subsystem that reads a scanned file later (file data, boot images, digests
// of -optimize, UDF and IFO files, Macintosh metadata) opens it here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "diag/fault.h"

/// What the scan saw at a path: the identity and type of the file whose
/// data it recorded.
struct scanned_file {
  const char* path = nullptr;
  uint64_t device = 0;
  uint64_t inode = 0;
  mode_t type = 0;  ///< S_IFREG, ... (the S_IFMT bits)
  /// The scan followed a link at this path (-f): a link there is followed
  /// again. Otherwise a link in the last component is refused.
  bool follow_link = false;
};

/// A regular file as the scan recorded it.
inline scanned_file scanned_regular_file(const char* path, uint64_t device, uint64_t inode, bool follow_link) {
  scanned_file file;
  file.path = path;
  file.device = device;
  file.inode = inode;
  file.type = S_IFREG;
  file.follow_link = follow_link;
  return file;
}

enum class source_open_error {
  none,
  open_failed,   ///< open() failed; error_number says why
  not_scanned,   ///< what opened is not the file the scan saw
};

struct source_open_result {
  int fd = -1;  ///< open for reading, close-on-exec; -1 on failure
  source_open_error error = source_open_error::none;
  int error_number = 0;
  /// The opened file's status, taken when it was opened (valid with fd).
  struct stat status = {};
};

/// Opens the file for reading without blocking (O_NONBLOCK: a fifo put in
/// its place does not stall the run; on success the flag is cleared again
/// for anything but a regular file, whose reads do not heed it) and checks
/// that the opened file has the scanned device, inode and type.
source_open_result open_scanned_file(const scanned_file& file);

/// The fault of an open_scanned_file result that did not open (nothing when
/// it did): "cannot open '%s'\n" with the system's error text, or "%s is no
/// longer the file that was scanned - not reading it\n" (status 255).
maybe_fault scanned_open_fault(const source_open_result& opened, const char* path);
/// read() of a descriptor from open_scanned_file, retried after a signal.
/// A regular file keeps the O_NONBLOCK it was opened with, which local file
/// systems ignore; one that answers EAGAIN anyway (a FUSE file system may)
/// is made blocking and read again, never taken for an error or an end.
ssize_t read_source(int fd, void* buffer, size_t count);
/// Clears O_NONBLOCK on fd; true when it was set (the call may be retried).
bool make_source_blocking(int fd);
