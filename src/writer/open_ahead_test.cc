#include "writer/open_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// A fake opener: item i is "/dev/null" opened, or an error whose number is
// i when the path says so; it records how far it ran ahead of the writer.
struct fake_opener {
  std::atomic<int> opened{0};
  std::atomic<int> taken{0};
  std::atomic<int> most_ahead{0};
  std::mutex fds_lock;
  std::vector<int> fds;  // written by the helper threads; read after they ended

  open_ahead::opened_file operator()(const open_ahead::item& file) {
    int ahead = ++opened - taken;
    int seen = most_ahead;
    while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {
    }
    open_ahead::opened_file result;
    if (std::string_view(file.path) == "fails") {
      result.error = source_open_error::open_failed;
      result.error_number = int(file.inode);
      return result;
    }
    result.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::lock_guard<std::mutex> hold(fds_lock);
    fds.push_back(result.fd);
    return result;
  }
};

std::vector<open_ahead::item> items(int count, uint64_t size) {
  std::vector<open_ahead::item> list;
  for (int i = 0; i < count; i++) list.push_back({i % 7 == 3 ? "fails" : "ok", 0, size, 1, uint64_t(i)});
  return list;
}

TEST(OpenAhead, HandsResultsInOrderWithinTheWindow) {
  struct {
    uint64_t size;
    size_t window_files;
    uint64_t window_bytes;
    int most_ahead;  // files opened and not yet taken, at most
  } cases[] = {
      {100, 4, 1u << 20, 5},    // the file count limits (4 ahead, and the one being taken)
      {1000, 64, 4000, 5},      // the byte count limits (the current file counts)
      {1u << 30, 64, 4096, 1},  // each file is larger than the window: opened when asked for
  };
  for (const auto& c : cases) {
    fake_opener fake;
    {
      open_ahead ahead(items(200, c.size), [&fake](const open_ahead::item& f) { return fake(f); }, c.window_files,
                       c.window_bytes);
      for (size_t i = 0; i < 200; i++) {
        open_ahead::opened_file got = ahead.take(i);
        fake.taken++;
        if (i % 7 == 3) {
          EXPECT_EQ(got.fd, -1);
          EXPECT_EQ(got.error, source_open_error::open_failed);
          EXPECT_EQ(got.error_number, int(i));
        } else {
          ASSERT_GE(got.fd, 0) << i;
          close(got.fd);
        }
      }
    }
    EXPECT_EQ(fake.opened, 200);
    EXPECT_LE(fake.most_ahead, c.most_ahead) << c.size;
  }
}

// Behind a file larger than the window nothing is opened until the writer
// says how much of it is left to copy: then the next file is opened (and
// its data asked for) before the writer reaches it.
TEST(OpenAhead, OpensBehindALargeFileOnceItsTailFits) {
  fake_opener fake;
  {
    open_ahead ahead(items(3, 10000), [&fake](const open_ahead::item& f) { return fake(f); }, 8, 4096);
    open_ahead::opened_file first = ahead.take(0);
    fake.taken++;
    close(first.fd);
    usleep(20000);
    EXPECT_EQ(fake.opened, 1);
    ahead.copying(1000);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (fake.opened < 2 && std::chrono::steady_clock::now() < give_up) usleep(1000);
    EXPECT_EQ(fake.opened, 2);
  }
  for (int fd : fake.fds) close(fd);
}

TEST(OpenAhead, ClosesWhatTheWriterNeverTook) {
  fake_opener fake;
  int first_fd = -1;
  {
    open_ahead ahead(items(50, 10), [&fake](const open_ahead::item& f) { return fake(f); }, 8, 1u << 20);
    open_ahead::opened_file first = ahead.take(0);
    first_fd = first.fd;
    close(first.fd);
    // Let the helper fill its window (it refills only once half of it was
    // taken), then leave (as a run that ends early). The bound only turns a
    // helper that stalls into a failure, not a hang.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (fake.opened < 8 && std::chrono::steady_clock::now() < give_up) usleep(1000);
    ASSERT_GE(fake.opened, 8) << "the helper did not fill its window";
  }
  EXPECT_LE(fake.opened, 9);
  ASSERT_FALSE(fake.fds.empty());
  EXPECT_NE(std::find(fake.fds.begin(), fake.fds.end(), first_fd), fake.fds.end());
  for (int fd : fake.fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
}

}  // namespace
