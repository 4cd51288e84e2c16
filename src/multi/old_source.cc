/*
 * Sector sources for an old image: one copies from a byte vector held in memory, the other reads a
 * file or device opened by path. Both first check the requested span against a sector count with
 * within, so a read past the end returns beyond_end without touching data. The file source learns
 * its size once in open, from fstat, a block device ioctl or a seek to the end, and keeps only
 * whole sectors.
 */
#include "multi/old_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Adds in 64 bits, so a sector near UINT32_MAX plus a count cannot wrap to a small sum and pass.
bool within(uint64_t total, uint32_t sector, uint32_t count) {
  return uint64_t(sector) + count <= total;
}

}  // namespace

old_read old_memory_source::read(uint32_t sector, uint32_t count, uint8_t* out) {
  if (!within(sector_count(), sector, count)) return old_read::beyond_end;
  std::memcpy(out, bytes_.data() + uint64_t(sector) * kOldSectorSize, uint64_t(count) * kOldSectorSize);
  return old_read::ok;
}

bool old_file_source::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat status;
  if (fstat(fd_, &status) != 0) return false;
  uint64_t bytes = uint64_t(status.st_size);
  // A block device (a drive's /dev/sr0) reports its size through an ioctl,
  // not through st_size.
  if (S_ISBLK(status.st_mode)) {
    // A device whose size cannot be asked for is read until it fails.
    uint64_t device_bytes = 0;
    // UINT64_MAX keeps every sector within bounds, so reads reach pread and fail there instead.
    bytes = ioctl(fd_, BLKGETSIZE64, &device_bytes) == 0 ? device_bytes : UINT64_MAX;
  } else if (!S_ISREG(status.st_mode)) {
    off_t end = lseek(fd_, 0, SEEK_END);
    // A zero or failed seek leaves the st_size value.
    if (end > 0) bytes = uint64_t(end);
  }
  // A partial trailing sector is dropped: 5000 bytes give 2 sectors.
  sectors_ = bytes / kOldSectorSize;
  return true;
}

old_file_source::~old_file_source() {
  if (fd_ >= 0) ::close(fd_);
}

old_read old_file_source::read(uint32_t sector, uint32_t count, uint8_t* out) {
  if (!within(sectors_, sector, count)) return old_read::beyond_end;
  uint64_t want = uint64_t(count) * kOldSectorSize;
  uint64_t done = 0;
  while (done < want) {
    ssize_t n = pread(fd_, out + done, want - done, off_t(uint64_t(sector) * kOldSectorSize + done));
    // A signal interrupting pread retries the same span.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return means the file ended early; clearing errno keeps a stale error from being
      // reported with it.
      if (n == 0) errno = 0;
      return old_read::failed;
    }
    done += uint64_t(n);
  }
  return old_read::ok;
}
