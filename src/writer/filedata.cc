#include "writer/filedata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "diag/diag.h"
#include "driver/settings.h"
#include "writer/descriptors.h"
#include "writer/extents.h"
#include "writer/layout.h"

namespace {

// File data goes through one reused buffer, 16 sectors at a time.
constexpr uint32_t kCopyChunk = 32768;
// Largest piece handed to the kernel at once when it copies the data itself.
constexpr uint32_t kKernelCopyPiece = 1u << 20;

void show_progress(uint32_t chunk) {
  if (settings.verbosity <= 0) return;
  uint32_t sectors = chunk / kSectorSize;
  uint32_t interval = settings.gui ? 500 : 5000;
  if (sectors_written % interval >= sectors) return;
  double fraction = next_sector != 0 ? double(sectors_written) / double(next_sector) : 1.0;
  time_t now = std::time(nullptr);
  time_t estimate = image_time + time_t(double(now - image_time) / (fraction > 0 ? fraction : 1.0));
  char when[32];
  ctime_r(&estimate, when);
  diag_printf("%6.2f%% done, estimate finish %s", fraction * 100.0, when);
  std::fflush(stderr);
}

// Whole sectors of a file copied inside the kernel when the image is a plain
// file: the data never passes through this process. Returns the bytes
// copied (a multiple of the sector size); 0 when the fast way is not
// available here, and the caller copies the rest through the buffer.
uint32_t copy_whole_sectors_in_kernel(int fd, uint32_t size, std::FILE* out) {
  static int usable = -1;  // -1 unknown, 0 no, 1 yes
  if (usable == 0 || settings.split_output) return 0;
  int out_fd = fileno(out);
  if (usable < 0) {
    struct stat status;
    usable = fstat(out_fd, &status) == 0 && S_ISREG(status.st_mode) ? 1 : 0;
    if (usable == 0) return 0;
  }
  uint32_t whole = size / kSectorSize * kSectorSize;
  if (whole == 0) return 0;
  if (std::fflush(out) != 0) fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), 1);
  uint32_t done = 0;
  while (done < whole) {
    uint32_t piece = std::min<uint32_t>(whole - done, kKernelCopyPiece);
    ssize_t n = copy_file_range(fd, nullptr, out_fd, nullptr, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      usable = 0;
      return 0;
    }
    if (n < 0) fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), int(piece / kSectorSize));
    if (n == 0) break;  // the file shrank: the buffered copy reports it
    uint32_t copied = uint32_t(n) / kSectorSize * kSectorSize;
    if (copied != uint32_t(n)) {
      // Keep the image in whole sectors: step back to the sector boundary so
      // the buffered copy goes on from there.
      if (lseek(fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0 ||
          lseek(out_fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0) {
        fatal_errno("cannot read from '%s'\n", "image");
      }
    }
    done += copied;
    sectors_written += copied / kSectorSize;
    show_progress(copied);
    if (copied == 0) break;
  }
  return done;
}

}  // namespace

void copy_file_data(const char* path, uint32_t size, std::FILE* out, uint32_t offset) {
  static uint8_t buffer[kCopyChunk];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatal_errno("cannot open '%s'\n", path);
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size - off_t(offset) != off_t(size)) {
    // The recorded size is already in the directory records; the data is cut
    // or zero-filled to it, but never without a word.
    warn_code(
        -1, "Warning: %s changed size since it was scanned (%u bytes recorded, %lld now); writing %u bytes\n",
        path, size, (long long)(status.st_size - off_t(offset)), size);
  }
  if (offset != 0 && lseek(fd, off_t(offset), SEEK_SET) < 0) fatal_errno("cannot read from '%s'\n", path);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uint32_t remaining = size - copy_whole_sectors_in_kernel(fd, size, out);
  while (remaining > 0) {
    uint32_t wanted = remaining < kCopyChunk ? remaining : kCopyChunk;
    uint32_t chunk = (wanted + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::memset(buffer, 0, chunk);
    errno = 0;
    ssize_t got = read(fd, buffer, wanted);
    while (got < 0 && errno == EINTR) got = read(fd, buffer, wanted);
    if (got <= 0) fatal_errno("cannot read from '%s'\n", path);
    // Reads are asked for the recorded size only, so bytes a grown file has
    // beyond it never reach the padding of its last sector.
    size_t have = size_t(got);
    while (have < wanted) {
      ssize_t more = read(fd, buffer + have, wanted - have);
      if (more < 0 && errno == EINTR) continue;
      if (more <= 0) break;
      have += size_t(more);
    }
    write_output(buffer, chunk / kSectorSize, kSectorSize, out);
    sectors_written += chunk / kSectorSize;
    show_progress(chunk);
    remaining -= wanted;
  }
  close(fd);
}

void write_pending_files(std::FILE* out) {
  for (auto& file : pending_files) {
    if (file.in_memory) {
      uint32_t sectors = sectors_for(file.size);
      write_output(file.data.data(), sectors, kSectorSize, out);
      sectors_written += sectors;
      if (!file.patched_copy) table_bytes_total += file.size;
    } else {
      copy_file_data(file.source_path.c_str(), file.size, out, file.data_offset);
    }
    if (settings.hfs || settings.dvd_video) write_zero_sectors(file.pad_after, out);
  }
  std::vector<pending_file>().swap(pending_files);
}

void write_file_stage(std::FILE* out) {
  if (settings.verbosity > 2) {
    diag_printf("Total extents scheduled to be written = %d\n", int(next_sector - session_base));
  }
  write_pending_files(out);
  if (settings.verbosity > 0) print_statistics();
}
