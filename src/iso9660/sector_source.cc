#include "iso9660/sector_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

read_error read_failure(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return read_error{text};
}

namespace {

std::optional<read_error> past_end(uint32_t first, uint32_t count, uint64_t sectors) {
  if (uint64_t(first) + count <= sectors) return std::nullopt;
  return read_failure("sectors %u to %llu are past the end of the image (%llu sectors)", first,
                      (unsigned long long)first + count - 1, (unsigned long long)sectors);
}

}  // namespace

std::optional<read_error> memory_sector_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  if (auto error = past_end(first, count, sector_count())) return error;
  uint64_t start = uint64_t(first) * kSectorBytes;
  uint64_t wanted = uint64_t(count) * kSectorBytes;
  uint64_t have = std::min<uint64_t>(wanted, bytes_.size() - start);
  std::memcpy(out, bytes_.data() + start, size_t(have));
  std::memset(out + have, 0, size_t(wanted - have));
  return std::nullopt;
}

read_result<std::unique_ptr<file_sector_source>> file_sector_source::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return read_failure("cannot open '%s': %s", path.c_str(), std::strerror(errno));
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    return read_failure("cannot examine '%s': %s", path.c_str(), std::strerror(error));
  }
  // Block devices report no size through st_size; ask for their end.
  off_t size = S_ISBLK(status.st_mode) ? lseek(fd, 0, SEEK_END) : status.st_size;
  if (size < 0) size = 0;
  return std::unique_ptr<file_sector_source>(new file_sector_source(fd, uint64_t(size), path));
}

file_sector_source::~file_sector_source() { ::close(fd_); }

std::optional<read_error> file_sector_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  if (auto error = past_end(first, count, sector_count())) return error;
  uint64_t wanted = uint64_t(count) * kSectorBytes;
  uint64_t done = 0;
  while (done < wanted) {
    ssize_t n = pread(fd_, out + done, size_t(wanted - done), off_t(uint64_t(first) * kSectorBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return read_failure("cannot read sector %llu of '%s': %s",
                          (unsigned long long)(first + done / kSectorBytes), path_.c_str(), std::strerror(errno));
    }
    if (n == 0) break;  // the partial last sector: zeros follow
    done += uint64_t(n);
  }
  std::memset(out + done, 0, size_t(wanted - done));
  return std::nullopt;
}
