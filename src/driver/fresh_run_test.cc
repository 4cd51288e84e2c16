// Component test: runs of the whole program in one process start fresh.
// The same options over the same tree give the same image bytes and the same
// messages on every run, whatever ran before in the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "joliet/joliet.h"
#include "run/run_state.h"
#include "tree/test_support.h"
#include "writer/descriptors.h"
#include "writer/directories.h"
#include "writer/extents.h"

namespace {

// Outcome of one run: the exit status (-1 until the run returns), everything written to standard
// error, and the whole image file as bytes.
struct run_result {
  int status = -1;
  std::string messages;
  std::string image;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string, which
// expect_same then reports as a missing image.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run with the given options; the image is read from image_path.
run_result run(std::vector<std::string> args, const std::string& image_path) {
  std::vector<char*> argv;
  // The pointers point into the strings of args, which this function holds by value, so they stay
  // valid for the call; the trailing nullptr gives argv[argc] == nullptr as the C convention
  // expects.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run_result result;
  ::testing::internal::CaptureStderr();
  result.status = run_quorvel(int(args.size()), argv.data());
  result.messages = ::testing::internal::GetCapturedStderr();
  result.image = contents(image_path);
  // The image is removed once read, so the next run writes to a path that does not exist yet.
  std::remove(image_path.c_str());
  return result;
}

// The first run must succeed and produce an image, and the repeat must match it in status,
// messages and every byte; the byte check prints only the two sizes, not the images.
void expect_same(const run_result& first, const run_result& again, const char* what) {
  EXPECT_EQ(first.status, 0) << what << "\n" << first.messages;
  EXPECT_EQ(again.status, first.status) << what;
  EXPECT_EQ(again.messages, first.messages) << what;
  EXPECT_FALSE(first.image.empty()) << what;
  EXPECT_TRUE(again.image == first.image) << what << ": images of " << first.image.size() << " and "
                                          << again.image.size() << " bytes differ";
}

TEST(FreshRun, EveryRunInOneProcessGivesTheSameImage) {
  temp_tree tmp;
  // The nesting below src goes deeper than ISO 9660 directories may, so deep.txt is reached only
  // through relocation, which the split run also hides with -hide-rr-moved.
  for (const char* dir : {"src", "src/boot", "src/docs", "src/a", "src/a/b", "src/a/b/c", "src/a/b/c/d",
                          "src/a/b/c/d/e", "src/a/b/c/d/e/f", "src/a/b/c/d/e/f/g", "src/a/b/c/d/e/f/g/h"}) {
    tmp.dir(dir);
  }
  tmp.file("src/boot/boot.img", std::string(4096, '\x5a'));
  tmp.file("src/docs/one", "the same content\n");
  // Two files with the same content give -optimize a duplicate to share.
  tmp.file("src/docs/two", "the same content\n");
  tmp.file("src/docs/hidden.txt", "not in the directories\n");
  // A name longer than 64 characters, so the run with -joliet-long keeps more of it in Joliet than
  // the run without.
  tmp.file("src/docs/a name longer than sixty-four characters for the long joliet names.text", "long\n");
  tmp.file("src/a/b/c/d/e/f/g/h/deep.txt", "moved with its directory\n");
  tmp.link("docs/one", "src/link");
  std::string mappings;  // printable ASCII as it is, in hexadecimal
  for (int code = 0x20; code < 0x7F; code++) {
    char line[16];
    // Each line maps a code to itself, for example code 0x41 gives the line "41 41".
    std::snprintf(line, sizeof line, "%x %x\n", code, code);
    mappings += line;
  }
  tmp.file("charset.map", mappings);
  // Sort weights: the file two gets 5 and the directory a gets -3.
  tmp.file("sort", tmp.path("src/docs/two") + " 5\n" + tmp.path("src/a") + " -3\n");
  std::string image = tmp.path("out.iso");
  std::vector<std::string> booted = {"quorvel", "-quiet", "-R", "-J", "-udf", "-optimize", "-sort", tmp.path("sort"),
                                     "-hide", "hidden.txt", "-hide-joliet", "hidden.txt", "-b", "boot/boot.img",
                                     "-c", "boot/boot.cat", "-no-emul-boot", "-boot-info-table", "-o", image,
                                     tmp.path("src")};
  std::vector<std::string> split = {"quorvel", "-quiet", "-r", "-J", "-joliet-long", "-T", "-hide-rr-moved",
                                    "-graft-points", "-split-output", "-input-charset", tmp.path("charset.map"), "-o", image, "extra/=" + tmp.path("src/docs"),
                                    tmp.path("src")};
  // The clock of the run is fixed; the first run may follow any other test.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  reset_run();
  // The runs alternate between the two option sets, so each repeat follows a run with other
  // options and would differ if state carried over from it.
  run_result booted_first = run(booted, image);
  // With -split-output the image is written in parts; only the part ending in _00 is read,
  // compared and removed.
  run_result split_first = run(split, image + "_00");
  run_result booted_again = run(booted, image);
  run_result split_again = run(split, image + "_00");
  // Unset again so later tests in the process run without the fixed clock.
  unsetenv("SOURCE_DATE_EPOCH");
  expect_same(booted_first, booted_again, "El Torito, UDF, -optimize, -sort, -hide");
  expect_same(split_first, split_again, "-r -joliet-long -T, relocation, graft points, split output, charset file");
}

}  // namespace
