#include "writer/filedata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tree/test_support.h"

namespace {

// The scan record of a file as it stands now (a missing file gets none).
scanned_file scanned(const std::string& path) {
  static std::string keep;
  keep = path;
  scanned_file file;
  file.path = keep.c_str();
  file.type = S_IFREG;
  struct stat status;
  if (stat(keep.c_str(), &status) == 0) {
    file.device = status.st_dev;
    file.inode = status.st_ino;
  }
  return file;
}

struct memory_out {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  ~memory_out() {
    std::fclose(stream);
    std::free(data);
  }
  std::string flushed() {
    std::fflush(stream);
    return std::string(data, size);
  }
};

// The image written into a pipe, drained on a thread while the copy writes.
struct pipe_out {
  int ends[2] = {-1, -1};
  std::FILE* stream = nullptr;
  std::string got;
  std::thread reader;
  pipe_out() {
    if (pipe(ends) != 0) return;
    stream = fdopen(ends[1], "wb");
    reader = std::thread([this] {
      char block[65536];
      ssize_t n;
      while ((n = read(ends[0], block, sizeof block)) > 0) got.append(block, size_t(n));
    });
  }
  std::string finish() {
    std::fclose(stream);
    reader.join();
    close(ends[0]);
    return got;
  }
};

// Content of `size` bytes that differs from sector to sector.
std::string patterned(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; i++) content[i] = char('a' + (i / 2048 + i) % 26);
  return content;
}

TEST(CopyFileData, ZeroFilledSectorsAndChunks) {
  reset_run_state();
  mutable_settings().verbosity = 0;
  temp_tree tmp;
  struct {
    size_t size;
    size_t image_bytes;
  } cases[] = {{1, 2048}, {2047, 2048}, {2048, 2048}, {2049, 4096}, {32768, 32768}, {32769, 34816}};
  for (auto c : cases) {
    std::string content(c.size, 'q');
    tmp.file("f", content);
    memory_out out;
    sectors_written = 0;
    ASSERT_FALSE(copy_file_data(scanned(tmp.path("f")), uint32_t(c.size), out.stream, 0));
    std::string image = out.flushed();
    ASSERT_EQ(image.size(), c.image_bytes) << c.size;
    EXPECT_EQ(image.substr(0, c.size), content);
    EXPECT_EQ(image.find_first_not_of('\0', c.size), std::string::npos);
    EXPECT_EQ(sectors_written, c.image_bytes / 2048);
  }
}

TEST(CopyFileData, GrownFileIsCutAndNamed) {
  reset_run_state();
  mutable_settings().verbosity = 0;
  temp_tree tmp;
  tmp.file("f", std::string(3000, 'g'));
  memory_out out;
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(copy_file_data(scanned(tmp.path("f")), 100, out.stream, 0));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(tmp.path("f") + " changed size since it was scanned (100 bytes recorded, 3000 now)"),
            std::string::npos);
  std::string image = out.flushed();
  ASSERT_EQ(image.size(), 2048u);
  // Nothing beyond the recorded size reaches the image.
  EXPECT_EQ(image.find_first_not_of('\0', 100), std::string::npos);
}

// A progress line is due for every multiple of the interval passed (500
// sectors with -gui, 5000 without), also when the kernel copies a large
// piece at once into an image file; and the sectors are counted there too.
TEST(CopyFileData, ProgressLineForEveryMultiplePassed) {
  struct {
    bool gui;
    int lines;
  } cases[] = {{true, 12}, {false, 1}};
  for (auto c : cases) {
    reset_run_state();
    mutable_settings().gui = c.gui;
    temp_tree tmp;
    tmp.file("f", std::string(12u << 20, 'p'));
    std::FILE* image = std::fopen(tmp.path("image").c_str(), "wb");
    next_sector = 6144;
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(copy_file_data(scanned(tmp.path("f")), 12u << 20, image, 0));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::fclose(image);
    int lines = 0;
    for (size_t at = 0; (at = err.find("% done, estimate finish", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, c.lines) << c.gui;
    EXPECT_EQ(sectors_written, 6144u);
  }
}

// With progress shown, a line shows the count it would show after a copy
// 16 sectors at a time, although the copy takes larger steps: 5008 of 6144
// sectors (the first step of 16 past 5000), or with -gui 512 and 1008.
TEST(CopyFileData, ProgressLinesCountAsInSixteenSectorSteps) {
  struct {
    bool gui;
    std::vector<std::string> first;
  } cases[] = {{false, {" 81.51% done"}}, {true, {"  8.33% done", " 16.41% done"}}};
  for (const auto& c : cases) {
    reset_run_state();
    mutable_settings().gui = c.gui;
    temp_tree tmp;
    tmp.file("f", std::string(12u << 20, 'p'));
    memory_out out;
    next_sector = 6144;
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(copy_file_data(scanned(tmp.path("f")), 12u << 20, out.stream, 0));
    std::string err = ::testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (const std::string& line : c.first) {
      ASSERT_EQ(err.compare(at, line.size(), line), 0) << err;
      at = err.find('\n', at) + 1;
    }
    EXPECT_EQ(out.flushed().size(), size_t(12u << 20));
  }
}

// Into a pipe (standard output, a device) the kernel copies whole sectors
// and the rest goes through the buffer: the same bytes as into a file.
TEST(CopyFileData, PipeGetsTheSameSectors) {
  reset_run_state();
  mutable_settings().verbosity = 0;
  temp_tree tmp;
  for (size_t size : {size_t(1) << 20, (size_t(3) << 20) + 100, (size_t(2) << 20) + 2047}) {
    std::string content = patterned(size);
    tmp.file("f", content);
    sectors_written = 0;
    pipe_out out;
    ASSERT_FALSE(copy_file_data(scanned(tmp.path("f")), size, out.stream, 0)) << size;
    std::string image = out.finish();
    size_t whole = (size + 2047) / 2048 * 2048;
    ASSERT_EQ(image.size(), whole) << size;
    EXPECT_TRUE(image.compare(0, size, content) == 0) << size;
    EXPECT_EQ(image.find_first_not_of('\0', size), std::string::npos) << size;
    EXPECT_EQ(sectors_written, whole / 2048) << size;
  }
}

// A file that shrank after it was opened is named and fails the copy, into
// a file or a pipe (where the kernel's copy ends part way through a sector
// and cannot step back); what reached the image is the file's own bytes.
TEST(CopyFileData, ShrunkFileFailsIntoFileOrPipe) {
  for (bool into_pipe : {false, true}) {
    reset_run_state();
    mutable_settings().verbosity = 0;
    temp_tree tmp;
    size_t actual = (size_t(1) << 20) + 1500;
    std::string content = patterned(actual);
    tmp.file("f", content);
    std::string path = tmp.path("f");
    pipe_out piped;
    std::FILE* image = into_pipe ? piped.stream : std::fopen(tmp.path("image").c_str(), "w+b");
    ::testing::internal::CaptureStderr();
    maybe_fault got = copy_file_data(scanned(path), 3u << 20, image, 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got) << into_pipe;
    EXPECT_EQ(got->text, "cannot read from '" + path + "'\n");
    std::string written;
    if (into_pipe) {
      written = piped.finish();
    } else {
      std::fflush(image);
      written.resize(size_t(ftell(image)));
      std::rewind(image);
      ASSERT_EQ(std::fread(written.data(), 1, written.size(), image), written.size());
      std::fclose(image);
      piped.finish();
    }
    ASSERT_GE(written.size(), actual) << into_pipe;
    EXPECT_TRUE(written.compare(0, actual, content) == 0) << into_pipe;
  }
}

TEST(CopyFileData, VanishedOrEmptiedFilesAreFaultsWithoutSuccess) {
  reset_run_state();
  mutable_settings().verbosity = 0;
  temp_tree tmp;
  std::string missing = tmp.path("missing");
  maybe_fault got = copy_file_data(scanned(missing), 10, std::tmpfile(), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, ENOENT);
  EXPECT_EQ(got->text, "cannot open '" + missing + "'\n");
  tmp.file("empty", "");
  std::string empty = tmp.path("empty");
  got = copy_file_data(scanned(empty), 10, std::tmpfile(), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, -1);  // a read of nothing has no system error: status 255
  EXPECT_EQ(got->text, "cannot read from '" + empty + "'\n");
}

// A file replaced after the scan is not read: a link put in its place (its
// target's bytes would go into the image), a fifo (the open would block), or
// another file under the same name.
TEST(CopyFileData, ReplacedFilesAreNotRead) {
  reset_run_state();
  mutable_settings().verbosity = 0;
  temp_tree tmp;
  tmp.file("secret", "secret\n");
  struct {
    const char* name;
    void (*replace)(const std::string& path, const std::string& secret);
  } cases[] = {
      {"link", [](const std::string& p, const std::string& s) { ASSERT_EQ(symlink(s.c_str(), p.c_str()), 0); }},
      {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"other-file",
       [](const std::string& p, const std::string&) {
         FILE* f = std::fopen(p.c_str(), "w");
         std::fputs("other\n", f);
         std::fclose(f);
       }},
  };
  for (const auto& c : cases) {
    tmp.file(c.name, std::string(500, 'x'));
    scanned_file source = scanned(tmp.path(c.name));
    std::string keep = source.path;
    source.path = keep.c_str();
    // The scanned file stays alive under another name, so its inode number
    // cannot be handed to the replacement.
    ASSERT_EQ(rename(keep.c_str(), (keep + ".old").c_str()), 0);
    c.replace(keep, tmp.path("secret"));
    maybe_fault got = copy_file_data(source, 500, std::tmpfile(), 0);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->code, -1) << c.name;
    EXPECT_EQ(got->text, keep + " is no longer the file that was scanned - not reading it\n") << c.name;
  }
}

}  // namespace
