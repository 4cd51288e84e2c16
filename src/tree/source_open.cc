#include "tree/source_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/diag.h"
#include "run/run_state.h"
#include "run/source_fs.h"

source_open_result open_scanned_file(const scanned_file& file) {
  source_open_result result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!file.follow_link) flags |= O_NOFOLLOW;
  source_fs& fs = run_fs();
  int fd = fs.open(source_fs::kCurrentDir, file.path, flags);
  if (fd < 0) {
    result.error = source_open_error::open_failed;
    // O_NOFOLLOW reports a link as ELOOP: that is a replaced file.
    result.error_number = errno;
    if (errno == ELOOP && !file.follow_link) result.error = source_open_error::not_scanned;
    return result;
  }
  struct stat status;
  if (fs.fstat(fd, &status) != 0) {
    result.error = source_open_error::open_failed;
    result.error_number = errno;
    fs.close(fd);
    return result;
  }
  // Entries without a source identity (the all-ones sentinels) are checked
  // by type only.
  bool has_identity = file.device != UINT64_MAX && file.inode != UINT64_MAX;
  if ((has_identity && (uint64_t(status.st_dev) != file.device || uint64_t(status.st_ino) != file.inode)) ||
      (status.st_mode & S_IFMT) != (file.type & S_IFMT)) {
    result.error = source_open_error::not_scanned;
    fs.close(fd);
    return result;
  }
  // Reads of a regular file do not heed O_NONBLOCK: its descriptor is kept
  // as opened, two calls fewer for every file. Anything else blocks again.
  if (!S_ISREG(status.st_mode)) {
    int now = fcntl(fd, F_GETFL);
    if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  result.fd = fd;
  result.status = status;
  return result;
}

maybe_fault scanned_open_fault(const source_open_result& opened, const char* path) {
  switch (opened.error) {
    case source_open_error::none:
      return {};
    case source_open_error::open_failed:
      errno = opened.error_number;
      return errno_fault("cannot open '%s'\n", path);
    case source_open_error::not_scanned:
      break;
  }
  return fault_text("%s is no longer the file that was scanned - not reading it\n", path);
}

bool make_source_blocking(int fd) {
  int now = fcntl(fd, F_GETFL);
  if (now < 0 || (now & O_NONBLOCK) == 0) return false;
  return fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == 0;
}

ssize_t read_source(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t got = read(fd, buffer, count);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && make_source_blocking(fd)) continue;
    return got;
  }
}
