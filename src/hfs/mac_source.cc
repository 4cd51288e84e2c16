/*
 * Implements the two byte sources the readers use. memory_source copies from a caller-owned
 * buffer. file_source opens a path through run_fs() relative to the current directory, keeps the
 * descriptor, and fixes the size from fstat at open time. Both read() methods cut each request at
 * that size.
 */
#include "hfs/mac_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run_state.h"
#include "run/source_fs.h"

size_t memory_source::read(uint64_t offset, void* out, size_t n) const {
  if (offset >= size_) return 0;
  // The request is cut to what remains: with size_ 10, offset 8 and n 5, two bytes are copied.
  size_t count = size_ - size_t(offset) < n ? size_ - size_t(offset) : n;
  std::memcpy(out, data_ + offset, count);
  return count;
}

file_source::~file_source() {
  if (fd_ >= 0) close(fd_);
}

bool file_source::open(const std::string& path, bool follow_links) {
  // lstat in mac_file_usable rejects a link before the open, and O_NOFOLLOW rejects one swapped in
  // afterwards.
  if (!follow_links && !mac_file_usable(path)) return false;
  // O_NOFOLLOW: a metadata file must still not be a link when it is opened.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  int fd = run_fs().open(source_fs::kCurrentDir, path.c_str(), flags);
  if (fd < 0) return false;
  struct stat status;
  // The type is checked on the opened descriptor itself, so the file read is the file checked.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  // The old descriptor is closed only after success, so a failed open keeps the previous file
  // readable.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  size_ = uint64_t(status.st_size);
  return true;
}

size_t file_source::read(uint64_t offset, void* out, size_t n) const {
  if (fd_ < 0 || offset >= size_) return 0;
  // The size recorded at open bounds the read, even if the file has grown since.
  if (size_ - offset < n) n = size_t(size_ - offset);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, static_cast<uint8_t*>(out) + done, n - done, off_t(offset + done));
    // An interrupted pread is retried; 0 (end of file) or an error ends the loop with a short
    // count.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

bool mac_file_usable(const std::string& path) {
  struct stat status;
  source_fs& fs = run_fs();
  if (fs.lstat(source_fs::kCurrentDir, path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return fs.access(source_fs::kCurrentDir, path.c_str(), R_OK) == 0;
}
