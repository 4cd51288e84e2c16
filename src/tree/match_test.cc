/*
 * Tests the pattern lists and sort-weight rules only through the functions of match.h, with
 * table-driven cases that clear all state per row, add a pattern or read temporary files, and then
 * check the answers. The fixture resets the program arguments, the settings and every list and
 * sort rule before each test, and empties them again and deletes its temporary files after it. The
 * cases cover scan questions, out-of-range list numbers, how pattern files keep their lines, how
 * sort lines split and weights clamp, which rule wins, and the fault codes and texts of unreadable
 * or malformed files.
 */
#include "tree/match.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"

namespace {

class MatchTest : public ::testing::Test {
 protected:
  // Settings go back to a default-constructed settings_t so that values set by an earlier test
  // cannot change how patterns or sort files are read here.
  void SetUp() override {
    static char program[] = "quorvel";
    static char* argv[] = {program, nullptr};
    save_program_args(1, argv);
    mutable_settings() = settings_t{};
    clear_all();
  }
  void TearDown() override {
    clear_all();
    for (const std::string& path : files_) unlink(path.c_str());
  }
  // Lists 0 through LIST_HIDE_HFS are every list of the enum; numbers outside that range are
  // refused anyway, as ListNumbersAndClearing shows.
  static void clear_all() {
    for (int list = 0; list <= LIST_HIDE_HFS; ++list) pattern_list_clear(list);
    sort_rules_clear();
  }
  // A temporary file holding exactly content.
  std::string file_with(const std::string& content) {
    // mkstemp replaces the trailing XXXXXX in place, which needs the non-const data() of the
    // string. The checks are EXPECT, not ASSERT, so the path is still recorded and unlinked when
    // creating or writing fails.
    std::string path = ::testing::TempDir() + "matchXXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    files_.push_back(path);
    return path;
  }

 private:
  std::vector<std::string> files_;
};

// The scan asks about the bare name and about the whole source path.
bool scan_hit(int list, const std::string& name, const std::string& whole_path) {
  return pattern_matches(name.c_str(), list) || pattern_matches(whole_path.c_str(), list);
}

struct scan_case {
  std::string pattern;
  int list;
  std::string name;
  std::string whole_path;
  bool hit;
};

// Each row also asks the next list, (list + 1) % 5, which wraps LIST_HIDE_HFS back to
// LIST_EXCLUDE, to show that a pattern answers only in the list it was added to.
TEST_F(MatchTest, ScanQuestions) {
  const scan_case cases[] = {
      {"*.o", LIST_EXCLUDE, "a.o", "./a.o", true},
      {"*.o", LIST_EXCLUDE, "b.o", "dir/b.o", true},  // through the bare name
      {"*.o", LIST_EXCLUDE, "a.obj", "./a.obj", false},
      {"secret", LIST_HIDE_ISO, "secret", "./src/secret", true},
      {"secret", LIST_HIDE_ISO, "secret", "other/deep/secret", true},
      {"secret", LIST_HIDE_ISO, "secrets", "./src/secrets", false},
      {"./src/secret", LIST_HIDE_ISO, "secret", "./src/secret", true},
      {"./src/secret", LIST_HIDE_ISO, "secret", "src/secret", false},
      {"*", LIST_HIDE_JOLIET, ".hidden", "x/.hidden", true},  // no rule for leading dots
      {"A*", LIST_HIDDEN_ATTRIBUTE, "abc", "abc", false},     // no case folding
      {"a?b", LIST_HIDE_HFS, "x", "a/b", false},              // "?" never matches "/"
      {"a[/]b", LIST_HIDE_HFS, "x", "a/b", false},
      {"a\\*", LIST_EXCLUDE, "a*", "a*", true},  // "\" quotes
      {"a\\*", LIST_EXCLUDE, "ab", "ab", false},
  };
  for (const scan_case& c : cases) {
    clear_all();
    ASSERT_EQ(pattern_add(c.pattern.c_str(), c.list), 1);
    EXPECT_EQ(scan_hit(c.list, c.name, c.whole_path), c.hit) << c.pattern << " / " << c.whole_path;
    // Only the list the pattern went to answers.
    EXPECT_FALSE(scan_hit((c.list + 1) % 5, c.name, c.whole_path)) << c.pattern;
  }
  // Asked directly with the whole path, "*.o" misses "dir/b.o" because FNM_PATHNAME keeps "*" from
  // matching "/".
  clear_all();
  pattern_add("*.o", LIST_EXCLUDE);
  EXPECT_EQ(pattern_matches("dir/b.o", LIST_EXCLUDE), 0);  // "*" does not span "/"
}

// List numbers outside 0..4 are refused by pattern_add with 0, never match, never count as used,
// and clearing them must be harmless.
TEST_F(MatchTest, ListNumbersAndClearing) {
  for (int list : {5, -1, INT_MAX}) {
    EXPECT_EQ(pattern_add("x", list), 0);
    EXPECT_EQ(pattern_matches("x", list), 0);
    EXPECT_EQ(pattern_list_used(list), 0);
    pattern_list_clear(list);
  }
  EXPECT_EQ(pattern_list_used(LIST_HIDE_ISO), 0);
  EXPECT_EQ(pattern_add("x", LIST_HIDE_ISO), 1);
  // pattern_list_used answers 1 for a list of two patterns as well: it tells whether a list is
  // used, not how many patterns it holds.
  EXPECT_EQ(pattern_add("y", LIST_HIDE_ISO), 1);
  EXPECT_EQ(pattern_list_used(LIST_HIDE_ISO), 1);
  EXPECT_EQ(pattern_list_used(LIST_EXCLUDE), 0);
  pattern_list_clear(LIST_HIDE_ISO);
  EXPECT_EQ(pattern_list_used(LIST_HIDE_ISO), 0);
  EXPECT_EQ(pattern_matches("x", LIST_HIDE_ISO), 0);
}

struct file_case {
  std::string content;
  std::vector<std::pair<std::string, bool>> texts;
};

// Each line of a pattern file is one pattern taken verbatim: an empty line adds the empty pattern,
// which matches "", a "\r" stays part of the pattern, blanks are kept, a last line without a line
// feed still counts, and a line longer than 4096 bytes is not cut in two.
TEST_F(MatchTest, PatternFiles) {
  const std::string x4095(4095, 'x');
  const file_case cases[] = {
      {"a.o\n\nb*\n", {{"", true}, {"a.o", true}, {"bx", true}, {"c", false}}},
      {"a.o\r\n", {{"a.o", false}, {"a.o\r", true}}},
      {" lead \n", {{" lead ", true}, {"lead", false}}},
      {"last", {{"last", true}, {"las", false}}},
      // A long line is one pattern, not a head and a tail of its own.
      {x4095 + "y*\n", {{"yes", false}, {x4095 + "y-tail", true}, {x4095, false}}},
  };
  for (const file_case& c : cases) {
    clear_all();
    // A false maybe_fault means the file was read without a fault.
    ASSERT_FALSE(read_pattern_file(file_with(c.content).c_str(), LIST_HIDE_JOLIET));
    for (const auto& [text, hit] : c.texts) {
      EXPECT_EQ(pattern_matches(text.c_str(), LIST_HIDE_JOLIET), hit ? 1 : 0)
          << "'" << c.content.substr(0, 20) << "' on '" << text.substr(0, 20) << "'";
    }
  }
  clear_all();
  // An empty file adds no pattern, so the list stays unused.
  ASSERT_FALSE(read_pattern_file(file_with("").c_str(), LIST_EXCLUDE));
  EXPECT_EQ(pattern_list_used(LIST_EXCLUDE), 0);
}

struct sort_case {
  std::vector<std::string> files;  // read in this order
  std::string path;
  int32_t current;
  int32_t weight;
};

TEST_F(MatchTest, SortWeights) {
  const std::string data = "/data/*.mpg 100\n/data/intro.mpg -50\n";
  const sort_case cases[] = {
      {{data}, "/data/intro.mpg", 0, -50},  // the last matching line wins
      {{data}, "/data/movie.mpg", 0, 100},
      {{data}, "/data/readme.txt", 0, 0},
      {{data}, "/data/sub/x.mpg", 3, 3},
      {{"*.mpg 100\n"}, "/data/movie.mpg", 0, 0},  // whole paths only
      {{"my file.dat 10\n"}, "my file.dat", 7, 10},
      {{"my file.dat\t10\n"}, "my", 7, 0},  // the blank wins over the tab
      {{"my file.dat\t10\n"}, "my file.dat", 7, 7},
      {{"name  10\n"}, "name ", 7, 10},
      {{"name  10\n"}, "name", 7, 7},
      {{"tabbed\t-20\n"}, "tabbed", 0, -20},
      {{"x\t \t5\n"}, "x\t", 0, 5},
      {{"x +15junk\n"}, "x", 0, 15},
      {{"x junk\n"}, "x", 9, 0},
      {{"x -2147483648\n"}, "x", 0, -2147483647},
      {{"x 2147483647\n"}, "x", 0, 2147483647},
      {{"x 99999999999\n"}, "x", 0, 2147483647},
      {{"x -99999999999\n"}, "x", 0, -2147483647},
      {{"a.dat 3\r\n"}, "a.dat", 0, 3},
      {{"last 5"}, "last", 0, 5},
      {{std::string(5000, 'x') + " 9\n"}, std::string(5000, 'x'), 0, 9},
      // Two -sort files: both add rules, the later file's win.
      {{"/data/* 1\n", "/data/a 2\n"}, "/data/a", 0, 2},
      {{"/data/* 1\n", "/data/a 2\n"}, "/data/b", 0, 1},
      {{"/data/a 2\n", "/data/* 1\n"}, "/data/a", 0, 1},
  };
  for (const sort_case& c : cases) {
    sort_rules_clear();
    // Every file of a row is read in order, each adding its rules on top of those already read.
    for (const std::string& content : c.files) ASSERT_FALSE(read_sort_file(file_with(content).c_str()));
    EXPECT_EQ(sort_weight_for(c.path.c_str(), c.current), c.weight)
        << "'" << c.files.back().substr(0, 20) << "' on '" << c.path.substr(0, 20) << "'";
  }
  // With no rules at all, the current weight comes back unchanged.
  sort_rules_clear();
  EXPECT_EQ(sort_weight_for("/data/a", 4), 4);
}

// The split is at the last blank, else at the last tab; the pattern ends at a zero byte and the
// weight is read as atoi would. For "a b\t5\n" the last blank follows "a", so the pattern is "a"
// and "b\t5" reads as 0. A line with neither separator leaves both outputs untouched.
TEST(SplitSortLine, PatternAndWeight) {
  struct {
    std::string line;
    bool ok;
    std::string pattern;
    int32_t weight;
  } cases[] = {
      {"a b 5\n", true, "a b", 5},
      {"a\tb 5\n", true, "a\tb", 5},
      {"a b\t5\n", true, "a", 0},  // a blank anywhere wins over a later tab
      {"tab\t-7\n", true, "tab", -7},
      {" 3\n", true, "", 3},
      {"x \n", true, "x", 0},
      {std::string("z\0ero 4\n", 8), true, "z", 4},
      {"x 99999999999\n", true, "x", INT32_MAX},
      {"none\n", false, "unset", -1},
      {"\n", false, "unset", -1},
      {"", false, "unset", -1},
  };
  for (const auto& c : cases) {
    std::string pattern = "unset";
    int32_t weight = -1;
    EXPECT_EQ(split_sort_line(c.line, &pattern, &weight), c.ok) << c.line;
    EXPECT_EQ(pattern, c.pattern) << c.line;
    EXPECT_EQ(weight, c.weight) << c.line;
  }
}

// Rule order, not weight size, decides: "*" was added after "low", so "low" gets 8, while "high",
// added after "*", keeps INT32_MAX.
TEST_F(MatchTest, SortRuleAdd) {
  EXPECT_EQ(sort_rule_add("low", INT32_MIN), 1);
  EXPECT_EQ(sort_rule_add("*", 8), 1);
  EXPECT_EQ(sort_rule_add("high", INT32_MAX), 1);
  EXPECT_EQ(sort_weight_for("low", 0), 8);  // the newer "*" rule wins
  EXPECT_EQ(sort_weight_for("high", 0), INT32_MAX);
  sort_rules_clear();
  // A single rule of INT32_MIN is answered as -2147483647, never as INT32_MIN.
  EXPECT_EQ(sort_rule_add("low", INT32_MIN), 1);
  EXPECT_EQ(sort_weight_for("low", 0), -2147483647);
}

// code is the errno carried by the fault for an open failure and -1 for a format fault.
struct fault_case {
  std::function<maybe_fault(const std::string& good_file)> run;
  int code;  // the system error, or -1
  std::string text;
};

// Open failures carry ENOENT and a text that names the kind of list; a malformed sort line gives
// -1 and a text that repeats the line after a tab, so the empty line yields "\t\n".
TEST_F(MatchTest, FaultsOfListFiles) {
  const fault_case cases[] = {
      {[](const std::string&) { return read_pattern_file("/nonexistent/list", LIST_EXCLUDE); }, ENOENT,
       "Can't open excluded file list /nonexistent/list\n"},
      {[](const std::string&) { return read_pattern_file("/nonexistent/list", LIST_HIDDEN_ATTRIBUTE); }, ENOENT,
       "Can't open hidden attribute ISO-9660 file list /nonexistent/list\n"},
      {[](const std::string&) { return read_sort_file("/nonexistent/sort"); }, ENOENT,
       "Can't open sort file list /nonexistent/sort\n"},
      {[](const std::string& file) { return read_sort_file(file.c_str()); }, -1,
       "Incorrect sort file format\n\t\n"},
  };
  for (const fault_case& c : cases) {
    // Only the fourth case reads this file; its empty second line is what read_sort_file refuses.
    std::string file = file_with("ok 1\n\nnever 2\n");  // an empty line is a fault
    maybe_fault got = c.run(file);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->text, c.text);
  }
  // With or without a final line feed the fault text is the same, so the repeated line never
  // carries its own line feed.
  for (const char* content : {"noseparator\n", "noseparator"}) {
    std::string file = file_with(content);
    maybe_fault got = read_sort_file(file.c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, -1);
    EXPECT_EQ(got->text, "Incorrect sort file format\n\tnoseparator\n");
  }
}

}  // namespace
