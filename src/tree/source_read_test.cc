#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tree/source_open.h"

// A source that answers EAGAIN (as a FUSE file system may for a descriptor
// opened non-blocking) is read once it has data, never taken for an error
// or an end of file. A pipe with nothing in it yet stands for it.
TEST(ReadSource, WaitsForASourceThatAnswersTryAgain) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  std::thread writer([&ends] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
  });
  char buffer[8] = {};
  ssize_t got = read_source(ends[0], buffer, sizeof buffer);
  writer.join();
  EXPECT_EQ(got, 3);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
  EXPECT_EQ(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
  close(ends[1]);
  EXPECT_EQ(read_source(ends[0], buffer, sizeof buffer), 0);
  close(ends[0]);
}
