#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diag/line_reader.h"
#include "names/charset.h"

namespace {

class CharsetFileTest : public testing::Test {
 protected:
  void SetUp() override {
    register_builtin_charsets();
    std::string pattern = testing::TempDir() + "charset_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : files_) std::remove(path.c_str());
    rmdir(dir_.c_str());
  }

  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    files_.push_back(path);
    return path;
  }

  // Loads content as a mapping file; the registered set or null.
  const charset* load(const std::string& name, const std::string& content) {
    std::string path = write(name, content);
    if (load_charset_file(path.c_str()) != 0) return nullptr;
    return find_charset(path.c_str());
  }

  std::string dir_;
  std::vector<std::string> files_;
};

struct file_case {
  const char* label;
  std::string content;
  bool loads;
  std::vector<std::pair<int, int>> values;  // code, Unicode value
};

TEST_F(CharsetFileTest, Parsing) {
  // Lines are read 1023 bytes at a time: the first piece of a blank line ends
  // in the middle of "0x41", that of a comment line just before " 47 47".
  const std::string blank_piece(1020, ' ');
  const std::string comment_piece = "#" + std::string(1022, '-');
  const file_case cases[] = {
      {"comments-and-prefixes",
       "# a mapping file\n0x80 0x0391 # alpha\n81 392\n  0X82\t0x393\n\n",
       true,
       {{0x80, 0x391},
        {0x81, 0x392},
        {0x82, 0x393},
        {0x00, 0},
        {0x01, 0x01},
        {0x1F, 0x1F},
        {0x7F, 0x7F},
        {0x41, 0},
        {0xFF, 0}}},
      {"skipped-lines",
       "83\n100 41\n84 10000\n85 FFFF\n-1 41\nzz 41\n86 zz\n87 # 41\n",
       true,
       {{0x83, 0}, {0x84, 0}, {0x85, 0xFFFF}, {0xFF, 0}, {0x86, 0}, {0x87, 0}, {0x41, 0}}},
      {"later-line-wins", "41 100\n41 200\n", true, {{0x41, 0x200}}},
      {"control-code-redefined", "01 263A\n7f 0\n", true, {{0x01, 0x263A}, {0x7F, 0}}},
      {"no-final-newline", "41 61", true, {{0x41, 0x61}}},
      {"long-line-read-in-pieces", blank_piece + "0x41 0x42\n", true, {{0x41, 0}, {0x01, 0x42}}},
      {"long-comment-runs-to-line-end", comment_piece + " 47 47\n48 48\n", true, {{0x47, 0}, {0x48, 0x48}}},
      {"zero-byte-ends-the-text", std::string("49\0 49\n4A 4A\n", 13), true, {{0x49, 0}, {0x4A, 0x4A}}},
      {"empty", "", false, {}},
      {"comments-only", "# nothing here\n#41 41\n", false, {}},
      {"no-usable-line", "41\n300 41\n41 12345\n\n", false, {}},
  };
  for (const file_case& c : cases) {
    const charset* set = load(c.label, c.content);
    ASSERT_EQ(set != nullptr, c.loads) << c.label;
    if (set == nullptr) {
      EXPECT_EQ(find_charset((dir_ + "/" + c.label).c_str()), nullptr) << c.label;
      continue;
    }
    for (auto [code, value] : c.values) EXPECT_EQ(set->to_unicode[code], value) << c.label << " " << code;
  }
}

TEST_F(CharsetFileTest, RegisteredUnderThePathAsTyped) {
  std::string path = write("typed.map", "41 391\n");
  std::string typed = dir_ + "/./typed.map";
  ASSERT_EQ(load_charset_file(typed.c_str()), 0);
  const charset* set = find_charset(typed.c_str());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->name, typed);
  EXPECT_EQ(find_charset(path.c_str()), nullptr);

  // The name is taken: the file is not read again.
  write("typed.map", "41 392\n");
  EXPECT_EQ(load_charset_file(typed.c_str()), 0);
  EXPECT_EQ(find_charset(typed.c_str()), set);
  EXPECT_EQ(set->to_unicode[0x41], 0x391);
}

TEST_F(CharsetFileTest, NamesThatLoadNothing) {
  EXPECT_EQ(load_charset_file((dir_ + "/missing.map").c_str()), -1);
  EXPECT_EQ(find_charset((dir_ + "/missing.map").c_str()), nullptr);
  // A directory opens but cannot be read: that is no empty file.
  EXPECT_EXIT(load_charset_file(dir_.c_str()), ::testing::ExitedWithCode(EISDIR), "Is a directory. Cannot read ");
  // Nor is a file without line feeds, however long.
  std::string endless = write("endless.map", std::string(kMaxInputLine + 1, '4'));
  EXPECT_EXIT(load_charset_file(endless.c_str()), ::testing::ExitedWithCode(255), "line 1 is longer than 65536 bytes");
  EXPECT_EQ(load_charset_file(""), -1);
  EXPECT_EQ(load_charset_file(nullptr), -1);
  const charset* cp437 = find_charset("cp437");
  EXPECT_EQ(load_charset_file("cp437"), 0);  // a registered name: nothing happens
  EXPECT_EQ(find_charset("cp437"), cp437);
}

TEST_F(CharsetFileTest, UnregisteredSetIsReadAgain) {
  std::string path = write("reload.map", "41 391\n");
  ASSERT_EQ(load_charset_file(path.c_str()), 0);
  const charset* cp437 = find_charset("cp437");
  std::unique_ptr<charset> first(unregister_charset(path.c_str()));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, path);
  EXPECT_FALSE(first->registered);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(find_charset(path.c_str()), nullptr);
  EXPECT_EQ(find_charset("cp437"), cp437);  // the other sets stay
  EXPECT_EQ(unregister_charset(path.c_str()), nullptr);
  EXPECT_EQ(unregister_charset(nullptr), nullptr);

  // The name is free again, so the file is read anew.
  write("reload.map", "41 392\n");
  ASSERT_EQ(load_charset_file(path.c_str()), 0);
  const charset* second = find_charset(path.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->to_unicode[0x41], 0x392);
  delete unregister_charset(path.c_str());
}

TEST_F(CharsetFileTest, ReverseTableAndConversions) {
  // 0x41 and 0x42 share a value (the higher code wins the reverse entry);
  // 0x5F is left unmapped; most codes have no value at all.
  const charset* set = load("shared.map", "41 263A\n42 263A\n43 E9\n");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->from_unicode[0x26], nullptr);
  EXPECT_EQ(set->from_unicode[0x26][0x3A], 0x42);
  EXPECT_EQ(set->from_unicode[0x00][0xE9], 0x43);
  // Unmapped codes have no reverse entry, so U+0000 leads to no code.
  EXPECT_EQ(set->from_unicode[0x00][0x00], 0);

  const charset* latin1 = find_charset("iso8859-1");
  EXPECT_EQ(convert_byte(0xE9, latin1, set), 0x43);
  EXPECT_EQ(convert_byte(0x85, latin1, set), '_');  // unmapped source code
  EXPECT_EQ(convert_byte(0xFF, set, latin1), '_');  // unmapped source code
  EXPECT_EQ(convert_byte(0x43, set, latin1), 0xE9);

  uint8_t out[10];
  to_ucs2(out, sizeof out, "AB\xFF*C", set, false);
  const uint8_t expected[10] = {0x00, 0x5F, 0x26, 0x3A, 0x00, 0x5F, 0x00, 0x5F, 0x00, 0xE9};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(expected, expected + 10));
}

}  // namespace
