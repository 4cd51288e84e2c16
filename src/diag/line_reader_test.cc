/*
 * Tests read_bounded_line on temporary files by comparing each read's status and line with the
 * expected steps, and checks that a read error keeps its errno and ends the run through
 * fatal_unreadable_line with that status.
 */
#include "diag/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct read_step {
  line_status status;
  std::string line;
};

// Reads until the first status other than line and records that final step too, so each expected
// list ends with end, too_long or error.
std::vector<read_step> read_all(const std::string& content, size_t limit) {
  std::FILE* file = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), file);
  std::rewind(file);
  std::vector<read_step> steps;
  std::string line;
  for (;;) {
    line_status status = read_bounded_line(file, line, limit);
    steps.push_back({status, line});
    if (status != line_status::line) break;
  }
  std::fclose(file);
  return steps;
}

// The bound counts the line feed: at limit 4, "abc\n" is a whole line while "abcd\n" stops after
// four bytes, and a file of zero bytes without line feeds stops at the bound instead of growing.
TEST(LineReader, LinesEndsAndBounds) {
  using s = line_status;
  struct {
    const char* name;
    std::string content;
    size_t limit;
    std::vector<read_step> steps;
  } cases[] = {
      {"two-lines", "ab\ncd\n", 8, {{s::line, "ab\n"}, {s::line, "cd\n"}, {s::end, ""}}},
      {"last-line-open", "ab\ncd", 8, {{s::line, "ab\n"}, {s::line, "cd"}, {s::end, ""}}},
      {"empty-lines", "\n\n", 8, {{s::line, "\n"}, {s::line, "\n"}, {s::end, ""}}},
      {"zero-bytes-kept", std::string("a\0b\n", 4), 8, {{s::line, std::string("a\0b\n", 4)}, {s::end, ""}}},
      {"line-at-the-bound", "abc\n", 4, {{s::line, "abc\n"}, {s::end, ""}}},
      {"line-beyond-the-bound", "abcd\n", 4, {{s::too_long, "abcd"}}},
      {"no-line-feed-at-all", std::string(100, '\0'), 10, {{s::too_long, std::string(10, '\0')}}},
  };
  for (const auto& c : cases) {
    std::vector<read_step> got = read_all(c.content, c.limit);
    ASSERT_EQ(got.size(), c.steps.size()) << c.name;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].status, c.steps[i].status) << c.name << " step " << i;
      EXPECT_EQ(got[i].line, c.steps[i].line) << c.name << " step " << i;
    }
  }
}

TEST(LineReader, ReadErrorIsNoEnd) {
  // On Linux, fopen on a directory succeeds but getc fails with EISDIR, so the first read reports
  // an error rather than the end.
  std::FILE* dir = std::fopen(".", "r");
  ASSERT_NE(dir, nullptr);
  std::string line;
  EXPECT_EQ(read_bounded_line(dir, line), line_status::error);
  EXPECT_EQ(errno, EISDIR);
  std::fclose(dir);
  EXPECT_EXIT(fatal_unreadable_line(line_status::error, "listdir", 1, "Can't open sort file list %s\n"),
              ::testing::ExitedWithCode(EISDIR), "Is a directory. Can't open sort file list listdir\n");
  EXPECT_EXIT(fatal_unreadable_line(line_status::too_long, "zero", 3, "unused %s\n"),
              ::testing::ExitedWithCode(255), "zero: line 3 is longer than 65536 bytes\n");
}

}  // namespace
