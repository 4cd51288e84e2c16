#include "dedup/digest_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "dedup/two_thread_digest.h"
#include "tree/test_support.h"

namespace {

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(rng());
  return bytes;
}

digest_ahead::item item_for(const temp_tree& tmp, const std::string& name, uint64_t offset, uint64_t size,
                            bool digest = true) {
  struct stat st = {};
  stat(tmp.path(name).c_str(), &st);
  return {tmp.path(name), uint64_t(st.st_dev), uint64_t(st.st_ino), offset, size, digest};
}

// The entry file_digest (one thread, one read buffer) takes for the item.
image_entry entry_for(const digest_ahead::item& item) {
  image_entry entry;
  entry.whole_name = item.path;
  entry.device_number = item.device;
  entry.inode_number = item.inode;
  entry.data_offset = uint32_t(item.offset);
  entry.data_size = item.size;
  return entry;
}

// The digests made on two threads, chunk by chunk through a ring of
// buffers, equal those of the plain one-thread digest for every length
// around the chunk and ring sizes, for data ranges that start inside a file
// and for a file that is shorter than recorded; one digester serves every
// file in turn.
TEST(DigestAhead, TwoThreadDigestsEqualOneThreadDigests) {
  reset_run_state();
  temp_tree tmp;
  constexpr size_t chunk = two_thread_digest::kChunk;
  constexpr size_t ring = chunk * two_thread_digest::kSlots;
  struct {
    size_t file_size;
    uint64_t offset;
    uint64_t size;  // recorded data size
  } cases[] = {
      {1, 0, 1},
      {chunk - 1, 0, chunk - 1},
      {chunk, 0, chunk},
      {chunk + 1, 0, chunk + 1},
      {ring, 0, ring},
      {2 * ring + 5, 0, 2 * ring + 5},
      {3 * chunk, 7, 2 * chunk},         // from an offset, not to the end
      {chunk + 100, 0, chunk + 5000},    // shrunk after the scan: what is there
  };
  std::vector<digest_ahead::item> items;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string name = "f" + std::to_string(i);
    tmp.file(name, random_bytes(cases[i].file_size, unsigned(i)));
    items.push_back(item_for(tmp, name, cases[i].offset, cases[i].size));
  }
  digest_ahead ahead(items, false);
  for (size_t i = 0; i < items.size(); i++) {
    digest_ahead::result got = ahead.take(i);
    ASSERT_EQ(got.what, digest_ahead::outcome::digested) << i;
    content_digests want;
    ASSERT_TRUE(file_digest(entry_for(items[i]), &want)) << i;
    EXPECT_EQ(got.digests.md5_hex, want.md5_hex) << i;
    EXPECT_EQ(got.digests.sha256, want.sha256) << i;
  }
}

// A file that cannot be opened as scanned is reported as such in its turn; a
// file asked to be opened only is not digested; items passed over do not
// disturb the ones taken after them.
TEST(DigestAhead, OutcomesInTurnAndItemsPassedOver) {
  reset_run_state();
  temp_tree tmp;
  tmp.file("abc", "abc");
  tmp.file("other", "xyz");
  tmp.file("link-target", "abc");
  tmp.link(tmp.path("link-target"), "link");
  std::vector<digest_ahead::item> items = {
      item_for(tmp, "abc", 0, 3),
      item_for(tmp, "missing", 0, 3),
      item_for(tmp, "abc", 0, 3, false),
      item_for(tmp, "other", 0, 3),
      item_for(tmp, "link", 0, 3),  // the scan saw the target; links are not followed
      item_for(tmp, "abc", 0, 3),
  };
  struct {
    size_t index;
    digest_ahead::outcome what;
    const char* md5;
  } takes[] = {
      {0, digest_ahead::outcome::digested, "900150983cd24fb0d6963f7d28e17f72"},
      {1, digest_ahead::outcome::not_opened, ""},
      {2, digest_ahead::outcome::opened, ""},
      {4, digest_ahead::outcome::not_opened, ""},  // 3 passed over
      {5, digest_ahead::outcome::digested, "900150983cd24fb0d6963f7d28e17f72"},
  };
  digest_ahead ahead(items, false);
  for (auto t : takes) {
    digest_ahead::result got = ahead.take(t.index);
    EXPECT_EQ(got.what, t.what) << t.index;
    EXPECT_EQ(got.digests.md5_hex, t.md5) << t.index;
  }
}

TEST(DigestAhead, StopsEarlyWhenDroppedBeforeEveryItemIsTaken) {
  reset_run_state();
  temp_tree tmp;
  tmp.file("big", random_bytes(3 * two_thread_digest::kChunk, 1));
  std::vector<digest_ahead::item> items(50, item_for(tmp, "big", 0, 3 * two_thread_digest::kChunk));
  digest_ahead ahead(items, false);
  EXPECT_EQ(ahead.take(0).what, digest_ahead::outcome::digested);
}

}  // namespace
