/*
 * Tests how match_old_entry decides whether a new file may keep the data of its old namesake. The
 * helpers build System Use entries (PX, TF) and old-session entries with a chosen extent, size,
 * date, flags and Rock Ridge area. The test writes a 5-byte file with a fixed modification time
 * and installs a one-sector previous image, so the Rock Ridge comparison has a source to walk.
 * Each case puts one old entry into a fresh old_entries and matches a new entry named "f.txt"
 * against it. It then checks the result, the extent left in the new record, EF_REUSE_TABLE, and
 * that the old entry was taken out exactly when it matched.
 */
#include "multi/merge.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>

#include "multi/old_test_image.h"
#include "multi/prev_session.h"
#include "tree/tree.h"
#include "rock/temp_dir.h"
#include "iso9660/date.h"

namespace {

constexpr time_t kWhen = 1700000000;

// The mode is written in both byte orders at the start of a 32-byte payload; the rest stays zero.
std::vector<uint8_t> px(uint32_t mode) {
  std::vector<uint8_t> payload(32);
  put_both32(payload.data(), mode);
  return susp_entry("PX", payload);
}

// Flags 0x02 set only bit 1, so old_rr_compare skips the ctime stamp and compares this single
// 7-byte stamp, found at rrip::tf::kModify, with st_mtime.
std::vector<uint8_t> tf(time_t mtime) {
  std::vector<uint8_t> payload(8);
  payload[0] = 0x02;
  format_date7(payload.data() + 1, mtime);
  return susp_entry("TF", payload);
}

// The caller owns the returned entry; the test deletes it when the case ends.
image_entry* old_entry(const std::string& name, uint32_t extent, uint32_t size, time_t when, uint8_t flags,
                       const std::vector<uint8_t>& area) {
  auto* entry = new image_entry;
  entry->source_name = name;
  put_both32(entry->iso_record + dr::kExtent, extent);
  entry->data_size = size;
  format_date7(entry->iso_record + dr::kDate, when);
  entry->iso_record[dr::kFlags] = flags;
  if (!area.empty()) {
    entry->rr_area = std::make_unique<uint8_t[]>(area.size());
    std::memcpy(entry->rr_area.get(), area.data(), area.size());
    entry->rr_record_size = entry->rr_area_size = uint32_t(area.size());
  }
  return entry;
}

// When a new file keeps the data of its old namesake: same size and
// recording date, and with Rock Ridge the same type and modification time.
TEST(MatchOldEntry, KeepsOldDataOnlyForTheSameFile) {
  rock_test::temp_dir tmp;
  std::string path = tmp.file("f.txt");
  std::ofstream(path) << "12345";
  struct utimbuf times = {kWhen, kWhen};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  set_prev_image(std::make_unique<memory_sector_source>(std::vector<uint8_t>(kOldSectorSize)));

  struct match {
    const char* what;
    const char* old_name;
    uint32_t old_size;
    time_t old_when;
    uint8_t old_flags;
    std::vector<uint8_t> old_area;
    bool new_dir;
    int result;
    uint32_t extent;  // in the new entry afterwards
    bool reuse_table;
  };
  // "other time in TF" keeps extent 0 yet expects reuse_table: PX agrees in type and lstat
  // succeeds, so same_type and have_status set the flag even though same is false. "old dot" gives
  // 0 because dot names are never indexed.
  const match cases[] = {
      {"same, no Rock Ridge", "f.txt", 5, kWhen, 0, {}, false, 1, 500, true},
      {"same with Rock Ridge", "f.txt", 5, kWhen, 0, join({px(S_IFREG | 0644), tf(kWhen)}), false, 1, 500, true},
      {"other size", "f.txt", 6, kWhen, 0, {}, false, 1, 0, false},
      {"other date", "f.txt", 5, kWhen + 60, 0, {}, false, 1, 0, false},
      {"other type in PX", "f.txt", 5, kWhen, 0, join({px(S_IFLNK | 0777), tf(kWhen)}), false, 1, 0, false},
      {"other time in TF", "f.txt", 5, kWhen, 0, join({px(S_IFREG | 0644), tf(kWhen + 1)}), false, 1, 0, true},
      {"old directory", "f.txt", 5, kWhen, dr::kFlagDirectory, {}, false, 1, 0, false},
      {"new directory", "f.txt", 5, kWhen, dr::kFlagDirectory, {}, true, 2, 0, false},
      {"no namesake", "g.txt", 5, kWhen, 0, {}, false, 0, 0, false},
      {"old dot", ".", 5, kWhen, 0, {}, false, 0, 0, false},
  };
  for (const match& c : cases) {
    SCOPED_TRACE(c.what);
    old_entries olds;
    olds.push_back(old_entry(c.old_name, 500, c.old_size, c.old_when, c.old_flags, c.old_area));
    image_entry entry;
    entry.source_name = "f.txt";
    entry.whole_name = path;
    entry.data_size = 5;
    format_date7(entry.iso_record + dr::kDate, kWhen);
    if (c.new_dir) entry.iso_record[dr::kFlags] = dr::kFlagDirectory;
    image_entry* out = nullptr;
    EXPECT_EQ(match_old_entry(olds, &entry, &out), c.result);
    EXPECT_EQ(get_le32(entry.iso_record + dr::kExtent), c.extent);
    EXPECT_EQ(get_be32(entry.iso_record + dr::kExtent + 4), c.extent);
    EXPECT_EQ((entry.entry_flags & EF_REUSE_TABLE) != 0, c.reuse_table);
    EXPECT_EQ(out != nullptr, c.result > 0);
    EXPECT_EQ(olds[0] == nullptr, c.result > 0);
    // Exactly one of out and olds[0] holds the entry, and deleting a null pointer does nothing.
    delete out;
    delete olds[0];
  }
  close_prev_image();
}

}  // namespace
