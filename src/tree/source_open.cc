#include "tree/source_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/diag.h"

source_open_result open_scanned_file(const scanned_file& file) {
  source_open_result result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!file.follow_link) flags |= O_NOFOLLOW;
  int fd = open(file.path, flags);
  if (fd < 0) {
    result.error = source_open_error::open_failed;
    // O_NOFOLLOW reports a link as ELOOP: that is a replaced file.
    result.error_number = errno;
    if (errno == ELOOP && !file.follow_link) result.error = source_open_error::not_scanned;
    return result;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    result.error = source_open_error::open_failed;
    result.error_number = errno;
    close(fd);
    return result;
  }
  if (uint64_t(status.st_dev) != file.device || uint64_t(status.st_ino) != file.inode ||
      (status.st_mode & S_IFMT) != (file.type & S_IFMT)) {
    result.error = source_open_error::not_scanned;
    close(fd);
    return result;
  }
  int now = fcntl(fd, F_GETFL);
  if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  result.fd = fd;
  return result;
}

int open_scanned_file_or_exit(const scanned_file& file) {
  source_open_result opened = open_scanned_file(file);
  switch (opened.error) {
    case source_open_error::none:
      return opened.fd;
    case source_open_error::open_failed:
      errno = opened.error_number;
      fatal_errno("cannot open '%s'\n", file.path);
    case source_open_error::not_scanned:
      break;
  }
  fatal_code(-1, "%s is no longer the file that was scanned - not reading it\n", file.path);
}
