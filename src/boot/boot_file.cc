/*
 * Opens a file through the run's source filesystem with flags that never wait on a FIFO and, on
 * request, refuse a link as the last component. It then checks with fstat that the file is regular
 * and, for tree files, that it has the device and inode the scan recorded. Only then does it read
 * at most limit bytes. Both public readers go through read_checked; they differ only in whether
 * identity is checked and links are followed.
 */
#include "boot/boot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "run/run_state.h"
#include "run/source_fs.h"

namespace {

boot_file_read read_checked(const std::string& path, bool follow_links, bool check_identity, uint64_t device,
                            uint64_t inode, size_t limit) {
  boot_file_read result;
  // O_NONBLOCK: a FIFO put in the file's place opens at once instead of
  // waiting for a writer, and is then refused as not regular.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  source_fs& fs = run_fs();
  int fd = fs.open(source_fs::kCurrentDir, path.c_str(), flags);
  if (fd < 0) {
    result.error = errno;
    // With O_NOFOLLOW, a symbolic link as the last component fails with ELOOP, so that case is
    // reported as not_regular rather than as an open failure.
    result.status = errno == ELOOP && !follow_links ? boot_file_read::not_regular : boot_file_read::open_failed;
    return result;
  }
  struct stat status;
  if (fs.fstat(fd, &status) != 0) {
    result.error = errno;
    result.status = boot_file_read::open_failed;
  } else if (!S_ISREG(status.st_mode)) {
    result.status = boot_file_read::not_regular;
  } else if (check_identity && (uint64_t(status.st_dev) != device || uint64_t(status.st_ino) != inode)) {
    result.status = boot_file_read::identity_changed;
  }
  // Each failed check above has set a status other than ok, so the descriptor is closed and
  // nothing is read.
  if (result.status != boot_file_read::ok) {
    fs.close(fd);
    return result;
  }
  result.file_size = uint64_t(status.st_size);
  // Reads min(size, limit) bytes: a 10-byte file with limit 4 reads 4 bytes while file_size stays
  // 10. A limit of 0 reads nothing but still runs every check.
  size_t wanted = result.file_size < limit ? size_t(result.file_size) : limit;
  result.data.resize(wanted);
  size_t have = 0;
  while (have < wanted) {
    ssize_t n = read(fd, result.data.data() + have, wanted - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      result.status = boot_file_read::read_failed;
      break;
    }
    // If the file ends before the wanted count, as when it shrank, the loop stops. The data is
    // trimmed to what was read and the status stays ok.
    if (n == 0) break;
    have += size_t(n);
  }
  result.data.resize(have);
  fs.close(fd);
  return result;
}

}  // namespace

boot_file_read read_tree_file(const std::string& path, uint64_t device, uint64_t inode, bool follow_links,
                              size_t limit) {
  return read_checked(path, follow_links, true, device, inode, limit);
}

boot_file_read read_input_file(const std::string& path, size_t limit) {
  return read_checked(path, true, false, 0, 0, limit);
}
