/*
 * Recognises files already in zisofs form by reading their first bytes through the run's source
 * file system and matching them against the magic; only then are the header fields handed back.
 */
#include "rock/zisofs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rock/rr_budget.h"
#include "run/run_state.h"
#include "run/source_fs.h"
#include "iso9660/bytes.h"

namespace {

// Reads up to n bytes, going on after short reads; the count read.
size_t read_head(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = read(fd, out + done, n - done);
    // A read cut short by a signal is retried rather than taken as the end.
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file and a negative count is an error; either way the caller gets what was
    // read so far.
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

}  // namespace

bool read_zisofs_header(const char* path, zisofs_header* header) {
  if (path == nullptr || path[0] == '\0') return false;
  // O_NONBLOCK keeps the open from waiting when the path names a FIFO.
  int fd = run_fs().open(source_fs::kCurrentDir, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  uint8_t head[zisofs_file::kHeadBytes];
  size_t got = read_head(fd, head, sizeof head);
  close(fd);
  // Fewer bytes than a full head means the file is treated as not compressed.
  if (got != sizeof head) return false;
  if (std::memcmp(head, zisofs_file::kMagic, sizeof zisofs_file::kMagic) != 0) return false;
  header->header_size = head[zisofs_file::kHeaderSize];
  header->block_log = head[zisofs_file::kBlockLog];
  // Stored little-endian, so 0x45 0x23 0x01 0x00 gives 0x12345.
  header->uncompressed_size = get_le32(head + zisofs_file::kUncompressedSize);
  return true;
}
