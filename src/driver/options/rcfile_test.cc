#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "driver/options/options.h"
#include "driver/options/test_util.h"
#include "settings/settings.h"

namespace {

// Runs each test in a fresh temporary directory with its own HOME and without
// QUORVELRC; the working directory and the environment are put back after.
class RcFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_test::reset_settings();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    old_home_ = saved_env("HOME");
    old_rc_ = saved_env("QUORVELRC");
    char dir_template[] = "/tmp/quorvel-rc-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("home", 0755), 0);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    unsetenv("QUORVELRC");
  }
  void TearDown() override {
    restore_env("HOME", old_home_);
    restore_env("QUORVELRC", old_rc_);
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static void write_file(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
  }
  // Reads the run-control file and returns what it printed.
  static std::string read_rc(const char* program = "quorvel") {
    ::testing::internal::CaptureStderr();
    read_rc_file(program);
    return ::testing::internal::GetCapturedStderr();
  }

  std::string dir_;

 private:
  static std::optional<std::string> saved_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::string old_cwd_;
  std::optional<std::string> old_home_, old_rc_;
};

TEST_F(RcFileTest, Lines) {
  const std::string a250(250, 'a');
  struct line_case {
    std::string content;
    std::string settings_t::*field;  // nullptr: nothing is set
    std::string value;
    std::string messages;  // after the "Using" line
  };
  const line_case cases[] = {
      {"   volid =  My Disc  \n", &settings_t::volid, "My Disc  ", ""},
      {"hfs_type=ABCD\n", &settings_t::hfs_type, "ABCD", ""},
      {"PREPARER=me\n", &settings_t::preparer, "me", ""},
      {"VOL=x\n", nullptr, "", ".quorvelrc:1: field name \"VOL\" unknown\n"},
      {"\tPUBL=\n", &settings_t::publisher, "", ""},
      {"PREP=a\nPREP=b\n", &settings_t::preparer, "b", ""},
      {"SYSI=Linux", &settings_t::sysid, "Linux", ""},
      {"# VOLI=x\n", nullptr, "", ""},
      {"Volume=x\n", nullptr, "", ".quorvelrc:1: field name \"VOLUME\" unknown\n"},
      {"VOLI=x\n\n", &settings_t::volid, "x", ".quorvelrc:2: name required\n"},
      {"   \n", nullptr, "", ".quorvelrc:1: name required\n"},
      {"=x\n", nullptr, "", ".quorvelrc:1: name required\n"},
      {"PREP x\n", nullptr, "", ".quorvelrc:1: equals sign required\n"},
      // Values are cut to the width of their field on the disc.
      {"APPI=" + std::string(200, 'x') + "\n", &settings_t::appid, std::string(128, 'x'), ""},
      {"VOLI=" + std::string(40, 'x') + "\n", &settings_t::volid, std::string(32, 'x'), ""},
      {"HFS_CREATOR=abcdef\n", &settings_t::hfs_creator, "abcd", ""},
      // A line of 300 characters is read as one of 255 and one of 45.
      {"COPY=" + a250 + std::string(45, 'b') + "\n", &settings_t::copyright, std::string(37, 'a'),
       ".quorvelrc:2: equals sign required\n"},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.content);
    options_test::reset_settings();
    write_file(".quorvelrc", c.content);
    const settings_t defaults;
    EXPECT_EQ(read_rc(), "Using \".quorvelrc\"\n" + c.messages);
    if (c.field != nullptr) {
      EXPECT_EQ(settings.*c.field, c.value);
    }
    EXPECT_EQ(settings.volid, c.field == &settings_t::volid ? c.value : defaults.volid);
  }
}

TEST_F(RcFileTest, LookupOrder) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  write_file("env_rc", "VOLI=env\n");
  write_file("home/.quorvelrc", "VOLI=home\n");
  write_file("bin/.quorvelrc", "VOLI=bin\n");
  const std::string program = dir_ + "/bin/quorvel";

  // The program's directory comes last.
  ASSERT_EQ(std::remove("home/.quorvelrc"), 0);
  EXPECT_EQ(read_rc(program.c_str()), "Using \"" + dir_ + "/bin/.quorvelrc\"\n");
  EXPECT_EQ(settings.volid, "bin");
  // HOME before it.
  write_file("home/.quorvelrc", "VOLI=home\n");
  EXPECT_EQ(read_rc(program.c_str()), "Using \"" + dir_ + "/home/.quorvelrc\"\n");
  EXPECT_EQ(settings.volid, "home");
  // QUORVELRC before HOME; a missing file there passes silently.
  setenv("QUORVELRC", "missing", 1);
  EXPECT_EQ(read_rc(program.c_str()), "Using \"" + dir_ + "/home/.quorvelrc\"\n");
  setenv("QUORVELRC", "env_rc", 1);
  EXPECT_EQ(read_rc(program.c_str()), "Using \"env_rc\"\n");
  EXPECT_EQ(settings.volid, "env");
  // The current directory first of all.
  write_file(".quorvelrc", "VOLI=cwd\n");
  EXPECT_EQ(read_rc(program.c_str()), "Using \".quorvelrc\"\n");
  EXPECT_EQ(settings.volid, "cwd");
}

TEST_F(RcFileTest, UnusableCandidates) {
  write_file("file", "");
  write_file("home/.quorvelrc", "VOLI=home\n");
  // A candidate that fails for another reason than a missing file is named.
  setenv("QUORVELRC", "file/x", 1);
  EXPECT_EQ(read_rc(),
            "quorvel: Not a directory. Cannot open 'file/x'.\nUsing \"" + dir_ + "/home/.quorvelrc\"\n");
  // QUORVELRC up to 1000 characters is tried, a longer one is not.
  std::string long_path = "file/";
  while (long_path.size() < 1000) long_path += "a/";
  long_path.resize(1000, 'a');
  setenv("QUORVELRC", long_path.c_str(), 1);
  EXPECT_NE(read_rc().find("Cannot open"), std::string::npos);
  setenv("QUORVELRC", (long_path + "a").c_str(), 1);
  EXPECT_EQ(read_rc(), "Using \"" + dir_ + "/home/.quorvelrc\"\n");
  // A directory opens but cannot be read.
  ASSERT_EQ(mkdir("rcdir", 0755), 0);
  setenv("QUORVELRC", "rcdir", 1);
  EXPECT_EQ(read_rc(), "Using \"rcdir\"\nquorvel: Is a directory. Read error on 'rcdir'.\n");
}

TEST_F(RcFileTest, QuietAndAbsent) {
  EXPECT_EQ(read_rc(), "");
  EXPECT_EQ(settings.volid, "CDROM");
  write_file(".quorvelrc", "VOLI=x\n");
  mutable_settings().verbosity = 0;
  EXPECT_EQ(read_rc(), "");
  EXPECT_EQ(settings.volid, "x");
}

}  // namespace
