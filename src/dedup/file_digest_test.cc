#include "dedup/file_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "dedup/content_key.h"
#include "tree/test_support.h"

namespace {

image_entry scanned(const temp_tree& tmp, const std::string& name, uint32_t size) {
  image_entry entry;
  struct stat st;
  stat(tmp.path(name).c_str(), &st);
  entry.whole_name = tmp.path(name);
  entry.data_size = size;
  entry.device_number = st.st_dev;
  entry.inode_number = st.st_ino;
  return entry;
}

TEST(FileDigest, Md5AndSha256OfTheRecordedData) {
  reset_run_state();
  temp_tree tmp;
  const std::string big(600 * 1024 + 7, 'q');  // several reads
  tmp.file("abc", "abc");
  tmp.file("grown", "abc and more written after the scan");
  tmp.file("big", big);
  struct {
    const char* name;
    uint32_t size;
    uint32_t offset;
    const char* md5;
    const char* sha256_start;
  } cases[] = {
      {"abc", 3, 0, "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea"},
      {"grown", 3, 0, "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea"},  // only the recorded size
      {"abc", 0, 0, "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c14"},
      {"grown", 3, 4, "be5d5d37542d75f93a87094459f76678", nullptr},  // "and", from the offset on
      {"abc", 10, 0, "900150983cd24fb0d6963f7d28e17f72", nullptr},   // shrunk: what is there
  };
  for (auto c : cases) {
    image_entry entry = scanned(tmp, c.name, c.size);
    entry.data_offset = c.offset;
    content_digests d;
    ASSERT_TRUE(file_digest(entry, &d)) << c.name;
    EXPECT_EQ(d.md5_hex, c.md5) << c.name << " " << c.size;
    if (c.sha256_start != nullptr) {
      EXPECT_EQ(hex_text(d.sha256.data(), 8), c.sha256_start) << c.name;
    }
  }
  content_digests one, two;
  ASSERT_TRUE(file_digest(scanned(tmp, "big", uint32_t(big.size())), &one));
  tmp.file("big2", big);
  ASSERT_TRUE(file_digest(scanned(tmp, "big2", uint32_t(big.size())), &two));
  EXPECT_EQ(one.md5_hex, two.md5_hex);
  EXPECT_EQ(one.sha256, two.sha256);
}

// Whatever took the scanned file's place after the scan is not read: not a
// link (which could lead anywhere), not a FIFO (whose open would wait for a
// writer for ever), not another file.
TEST(FileDigest, RefusesWhatWasSwappedInAfterTheScan) {
  reset_run_state();
  temp_tree tmp;
  tmp.file("other", "abc");
  tmp.file("f2", "abc");  // made while f still exists, so it cannot take f's inode number
  struct {
    const char* what;
    void (*swap)(const temp_tree&, const std::string&);
  } cases[] = {
      {"symlink", [](const temp_tree& t, const std::string&) { t.link(t.path("other"), "f"); }},
      {"fifo", [](const temp_tree&, const std::string& p) { mkfifo(p.c_str(), 0644); }},
      {"other file",
       [](const temp_tree& t, const std::string& p) { std::rename(t.path("f2").c_str(), p.c_str()); }},
      {"directory", [](const temp_tree&, const std::string& p) { mkdir(p.c_str(), 0755); }},
      {"nothing", [](const temp_tree&, const std::string&) {}},
  };
  for (auto c : cases) {
    tmp.file("f", "abc");
    image_entry entry = scanned(tmp, "f", 3);
    std::remove(tmp.path("f").c_str());
    c.swap(tmp, tmp.path("f"));
    content_digests d;
    EXPECT_FALSE(file_digest(entry, &d)) << c.what;
    std::remove(tmp.path("f").c_str());
  }
}

TEST(FileDigest, FollowedLinkIsTheScannedFile) {
  reset_run_state();
  mutable_settings().follow_links = true;
  temp_tree tmp;
  tmp.file("target", "abc");
  tmp.link(tmp.path("target"), "link");
  image_entry entry = scanned(tmp, "link", 3);  // the scan records the target's identity
  content_digests d;
  EXPECT_TRUE(file_digest(entry, &d));
  mutable_settings().follow_links = false;
  EXPECT_FALSE(file_digest(entry, &d));
}

}  // namespace
