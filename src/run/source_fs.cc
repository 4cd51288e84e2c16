/*
 * Backs each call of the platform file system with the matching *at system call, so kCurrentDir
 * turns it into a plain-path call. fstat and close are defaults that any fake inherits.
 */
#include "run/source_fs.h"

#include <unistd.h>

#include <cerrno>

// Flag 0 follows a symbolic link to its target; lstat below passes AT_SYMLINK_NOFOLLOW to examine
// the link itself.
int posix_source_fs::stat(int dir_fd, const char* path, struct stat* out) { return fstatat(dir_fd, path, out, 0); }

int posix_source_fs::lstat(int dir_fd, const char* path, struct stat* out) {
  return fstatat(dir_fd, path, out, AT_SYMLINK_NOFOLLOW);
}

int posix_source_fs::access(int dir_fd, const char* path, int mode) { return faccessat(dir_fd, path, mode, 0); }

int posix_source_fs::open(int dir_fd, const char* path, int flags) { return openat(dir_fd, path, flags); }

ssize_t posix_source_fs::readlink(int dir_fd, const char* path, char* buffer, size_t size) {
  return readlinkat(dir_fd, path, buffer, size);
}

DIR* posix_source_fs::open_dir(int dir_fd, const char* path) {
  // A plain path needs no descriptor of its own, so opendir is used directly.
  if (dir_fd == kCurrentDir) return opendir(path);
  // O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the
  // descriptor out of child processes.
  int fd = openat(dir_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  // The descriptor would leak if fdopendir failed, but closing it may change errno, so fdopendir's
  // error is restored.
  if (dir == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return dir;
}

struct dirent* posix_source_fs::read_dir(DIR* dir) { return readdir(dir); }

void posix_source_fs::close_dir(DIR* dir) { closedir(dir); }

int source_fs::fstat(int fd, struct stat* out) { return ::fstat(fd, out); }

int source_fs::close(int fd) { return ::close(fd); }

posix_source_fs& platform_source_fs() {
  // Made on first use and shared by every caller.
  static posix_source_fs fs;
  return fs;
}
