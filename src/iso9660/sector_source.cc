/*
 * Reads 2048-byte sectors from three kinds of source: an owned byte vector, a borrowed byte range,
 * or a file descriptor read with pread. Every read first passes beyond_end, which turns a range
 * past the last sector into a beyond_end error. The sector count rounds a partial last sector up,
 * and that sector's missing tail is filled with zeros. Failures build a read_error through
 * read_failure, and the caller sets its kind, sector and errno.
 */
#include "iso9660/sector_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

// Text longer than the 512-byte buffer is cut short by vsnprintf rather than overflowing.
read_error read_failure(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return read_error{text};
}

std::optional<read_error> beyond_end(uint32_t first, uint32_t count, uint64_t sectors) {
  // The sum is taken in 64 bits, so first 0xFFFFFFFF with count 2 gives 0x100000001 and fails the
  // test instead of wrapping to 1.
  if (uint64_t(first) + count <= sectors) return std::nullopt;
  read_error error = read_failure("sectors %u to %llu are past the end of the image (%llu sectors)", first,
                                  (unsigned long long)first + count - 1, (unsigned long long)sectors);
  error.kind = read_fault::beyond_end;
  error.sector = first;
  return error;
}

namespace {

// Sectors of bytes in memory; a partial last sector reads with zeros after
// its end.
std::optional<read_error> read_memory(const uint8_t* data, size_t size, uint32_t first, uint32_t count,
                                      uint8_t* out) {
  constexpr uint64_t kBytes = sector_source::kSectorBytes;
  // The sector count rounds up: 5000 bytes give (5000 + 2047) / 2048 = 3 sectors.
  if (auto error = beyond_end(first, count, (size + kBytes - 1) / kBytes)) return error;
  uint64_t start = uint64_t(first) * kBytes;
  uint64_t wanted = uint64_t(count) * kBytes;
  // For 5000 bytes and sector 2, start is 4096 and have is min(2048, 904) = 904, so 1144 zeros
  // follow.
  uint64_t have = std::min<uint64_t>(wanted, size - start);
  if (have > 0) std::memcpy(out, data + start, size_t(have));
  std::memset(out + have, 0, size_t(wanted - have));
  return std::nullopt;
}

}  // namespace

std::optional<read_error> memory_sector_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  return read_memory(bytes_.data(), bytes_.size(), first, count, out);
}

std::optional<read_error> memory_view_sector_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  return read_memory(data_, size_, first, count, out);
}

read_result<std::unique_ptr<file_sector_source>> file_sector_source::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    read_error error = read_failure("cannot open '%s': %s", path.c_str(), std::strerror(code));
    error.kind = read_fault::failed;
    error.error_number = code;
    return error;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int code = errno;
    ::close(fd);
    read_error error = read_failure("cannot examine '%s': %s", path.c_str(), std::strerror(code));
    error.kind = read_fault::failed;
    error.error_number = code;
    return error;
  }
  // Block devices (a drive's /dev/sr0) report no size through st_size; ask
  // for their end. This is the one place a device's size is found.
  off_t size = S_ISREG(status.st_mode) ? status.st_size : lseek(fd, 0, SEEK_END);
  // A failed lseek gives -1, which becomes an empty source, so any read of one or more sectors is
  // beyond_end.
  if (size < 0) size = 0;
  // The constructor is private, so open is the only way to build a source, and the object takes
  // the descriptor, which the destructor closes.
  return std::unique_ptr<file_sector_source>(new file_sector_source(fd, uint64_t(size), path));
}

file_sector_source::~file_sector_source() { ::close(fd_); }

std::optional<read_error> file_sector_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  if (auto error = beyond_end(first, count, sector_count())) return error;
  uint64_t wanted = uint64_t(count) * kSectorBytes;
  uint64_t start = uint64_t(first) * kSectorBytes;
  // Only the partial last sector reads past the end of the file, as zeros.
  uint64_t present = std::min(wanted, size_ - start);
  uint64_t done = 0;
  while (done < present) {
    ssize_t n = pread(fd_, out + done, size_t(present - done), off_t(start + done));
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file is now shorter than its size at open.
    if (n <= 0) {
      read_error error;
      error.kind = read_fault::failed;
      // The failing sector is the one holding the first byte not yet read.
      error.sector = first + done / kSectorBytes;
      error.error_number = n < 0 ? errno : 0;
      error.what = n < 0 ? std::strerror(errno) : "the file ended early";
      return error;
    }
    done += uint64_t(n);
  }
  // Only the part past present is zeroed, which is the tail of a partial last sector.
  std::memset(out + done, 0, size_t(wanted - done));
  return std::nullopt;
}
