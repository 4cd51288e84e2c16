// The source file system: every source file the run opens or examines goes
// through it (the scan, the file copy, the IFO files of DVD-Video, the boot
// and system-area files). Tests put a fake in the run object (the_run.fs) to
// make unreadable files and odd directories without root tricks; the clock
// of the run is beside it (the_run.clock, run/run_state.h).
//
// Every path is taken relative to a directory handle, as openat/fstatat
// take it; kCurrentDir (AT_FDCWD) means a plain path. The scan walks by the
// handles of the directories it holds open and by whole paths below its
// descriptor budget; the file copy, the IFO reader and the boot files open
// whole paths.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

class source_fs {
 public:
  static constexpr int kCurrentDir = AT_FDCWD;
  virtual ~source_fs() = default;
  /// 0, or -1 with errno set (as fstatat).
  virtual int stat(int dir_fd, const char* path, struct stat* out) = 0;
  virtual int lstat(int dir_fd, const char* path, struct stat* out) = 0;
  /// 0, or -1 with errno set (as faccessat).
  virtual int access(int dir_fd, const char* path, int mode) = 0;
  /// A file descriptor, or -1 with errno set (as openat).
  virtual int open(int dir_fd, const char* path, int flags) = 0;
  /// Bytes of the link target, or -1 with errno set (as readlinkat).
  virtual ssize_t readlink(int dir_fd, const char* path, char* buffer, size_t size) = 0;
  /// A directory stream, or null with errno set (as fdopendir(openat(...))).
  virtual DIR* open_dir(int dir_fd, const char* path) = 0;
  /// The next entry, or null at the end (errno untouched) or on failure (errno set).
  virtual struct dirent* read_dir(DIR* dir) = 0;
  virtual void close_dir(DIR* dir) = 0;
  /// The status of an open file, 0 or -1 with errno set (as fstat); the
  /// platform's call unless a fake has files of its own.
  virtual int fstat(int fd, struct stat* out);
  /// Closes what open() gave (as close).
  virtual int close(int fd);
};

/// The platform's file system.
class posix_source_fs : public source_fs {
 public:
  int stat(int dir_fd, const char* path, struct stat* out) override;
  int lstat(int dir_fd, const char* path, struct stat* out) override;
  int access(int dir_fd, const char* path, int mode) override;
  int open(int dir_fd, const char* path, int flags) override;
  ssize_t readlink(int dir_fd, const char* path, char* buffer, size_t size) override;
  DIR* open_dir(int dir_fd, const char* path) override;
  struct dirent* read_dir(DIR* dir) override;
  void close_dir(DIR* dir) override;
};

/// The one instance the run starts with.
posix_source_fs& platform_source_fs();
