/*
 * Reopens a scanned file read-only and confirms it is still the same regular file: a final
 * symbolic link is refused unless follow_links is set, O_NONBLOCK keeps a FIFO from stalling the
 * open, and fstat checks the type and, when both are known, the device and inode. Each failure
 * closes the descriptor.
 */
#include "tree/scanned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tree/tree.h"

scanned_open_result open_scanned_file(const char* path, uint64_t device, uint64_t inode, bool follow_links) {
  scanned_open_result result;
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  int fd = open(path, flags);
  if (fd < 0) {
    result.error = scanned_open_error::cannot_open;
    return result;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Saved across close so cannot_open still reports fstat's errno.
    int saved = errno;
    close(fd);
    errno = saved;
    result.error = scanned_open_error::cannot_open;
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    result.error = scanned_open_error::not_regular;
    return result;
  }
  // Either sentinel skips the identity check; the type is still checked.
  bool known = inode != NO_INODE && device != NO_DEVICE;
  if (known && (uint64_t(status.st_dev) != device || uint64_t(status.st_ino) != inode)) {
    close(fd);
    result.error = scanned_open_error::not_the_same;
    return result;
  }
  // Regular files never block; the flag only guarded the open itself.
  int now = fcntl(fd, F_GETFL);
  if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  result.fd = fd;
  return result;
}
