#include "tree/scan_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "tree/test_support.h"

namespace {

// The read-ahead is only a cache warmer: what must hold is that it is
// current while it lives (nested ones too), survives names that are gone or
// are not directories, and gives back every descriptor it took.
TEST(ScanAhead, ReadsAheadAndGivesBackItsDescriptors) {
  temp_tree tmp;
  tmp.dir("a");
  tmp.dir("a/b");
  tmp.file("a/b/f", "x");
  tmp.file("a/plain", "x");
  int fd = open(tmp.path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int next_free = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  close(next_free);

  EXPECT_EQ(scan_ahead::current(), nullptr);
  {
    scan_ahead outer;
    EXPECT_EQ(scan_ahead::current(), &outer);
    {
      scan_ahead inner;
      EXPECT_EQ(scan_ahead::current(), &inner);
      for (int i = 0; i < 200; i++) inner.add(fd, {"b", "gone", "plain"});  // more than it queues
    }
    EXPECT_EQ(scan_ahead::current(), &outer);
    outer.add(-1, {"b"});  // no descriptor to duplicate: skipped
  }
  EXPECT_EQ(scan_ahead::current(), nullptr);

  // Every duplicate is closed again: the lowest free descriptor is the same.
  int probe = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  EXPECT_EQ(probe, next_free);
  close(probe);
  close(fd);
}

// The scan records a directory's access time before it reads the directory;
// reading it ahead must not move that time.
TEST(ScanAhead, LeavesAccessTimesAlone) {
  temp_tree tmp;
  tmp.dir("top");
  tmp.dir("top/sub");
  tmp.file("top/sub/f", "x");
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};  // older than the change time
  ASSERT_EQ(utimensat(AT_FDCWD, tmp.path("top/sub").c_str(), old_times, 0), 0);
  int fd = open(tmp.path("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    scan_ahead ahead;
    ahead.add(fd, {"sub"});
    // The owner may read without moving the access time: the helper reads
    // the directory (waited for with a bound no loaded machine reaches).
    EXPECT_TRUE(ahead.wait_until_read(1, std::chrono::minutes(2)));
    EXPECT_EQ(ahead.directories_read(), 1u);
  }
  close(fd);
  struct stat after;
  ASSERT_EQ(stat(tmp.path("top/sub").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, 1000000000);

  // An ordinary read moves it here, so the check above can tell.
  DIR* plain = opendir(tmp.path("top/sub").c_str());
  ASSERT_NE(plain, nullptr);
  while (readdir(plain) != nullptr) {
  }
  closedir(plain);
  ASSERT_EQ(stat(tmp.path("top/sub").c_str(), &after), 0);
  EXPECT_NE(after.st_atim.tv_sec, 1000000000) << "this file system records no access times";
}

}  // namespace
