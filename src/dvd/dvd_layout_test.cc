/*
 * Tests the DVD layout functions on hand-built data: IFO images assembled byte by byte, file-size
 * records and a small directory tree. ifo_bytes writes an identifier and big-endian fields into a
 * zeroed buffer, and manager builds a VIDEO_TS.IFO image on it with its title table in the second
 * sector. The tests cover parsing of short, cut and wrong input, the title-set starts, the gap
 * arithmetic and its refusals, the zone limit, the gap lookup by name and the weights. Tests that
 * check messages capture stderr around the calls.
 */
#include "dvd/dvd_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tree/test_support.h"
#include "tree/tree.h"

namespace {

// An IFO image: identifier and big-endian fields at their offsets.
struct ifo_bytes {
  std::vector<uint8_t> data;
  // The buffer is zero-filled, so fields never put read as 0; the identifier copy is clipped to
  // the buffer size.
  explicit ifo_bytes(const char* identifier, size_t size = 2048) : data(size, 0) {
    std::memcpy(data.data(), identifier, std::min<size_t>(12, size));
  }
  ifo_bytes& put(size_t at, int width, uint32_t value) {
    // Writes from the last byte back, 8 bits per step, so put(196, 4, 1) leaves 00 00 00 01 at
    // bytes 196 to 199.
    for (int i = width - 1; i >= 0; i--, value >>= 8) data[at + size_t(i)] = uint8_t(value);
    return *this;
  }
};

ifo_bytes manager(uint32_t last, uint32_t ifo_last, uint16_t sets, uint32_t menu, std::vector<uint32_t> starts) {
  ifo_bytes b("DVDVIDEO-VMG", 4096);
  // Title table sector 1 puts the table at byte 2048, where the count and the entries at 2048 + 16
  // + 12k are written.
  b.put(12, 4, last).put(28, 4, ifo_last).put(62, 2, sets).put(192, 4, menu).put(196, 4, 1);
  b.put(2048, 2, uint32_t(starts.size()));
  for (size_t k = 0; k < starts.size(); k++) b.put(2048 + 16 + 12 * k, 4, starts[k]);
  return b;
}

TEST(DvdParseTest, BadInputTable) {
  struct row {
    const char* what;
    std::vector<uint8_t> data;
    dvd::parse_result expected;
  };
  // A consistent manager: last sector 100, IFO last sector 5, one title set, menu at 6, one title
  // starting at 200.
  std::vector<uint8_t> good = manager(100, 5, 1, 6, {200}).data;
  std::vector<uint8_t> wrong_id = good;
  wrong_id[11] = 'S';
  std::vector<uint8_t> table_far = good;
  table_far[196] = 0xFF;  // title table at sector 0xFF000001
  std::vector<uint8_t> many_titles = good;
  many_titles[2048] = 0xFF;  // 65280+ titles in a 4 KiB file
  // 12 bytes fail the identifier length check, while 13 pass it but lack the header fields. 200
  // bytes hold every header field but not the table at 2048, and 2048 + 19 bytes stop one byte
  // short of the first start field.
  const row rows[] = {
      {"empty", {}, dvd::parse_result::short_read},
      {"12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), dvd::parse_result::short_read},
      {"13 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 13), dvd::parse_result::short_read},
      {"no title table", std::vector<uint8_t>(good.begin(), good.begin() + 200), dvd::parse_result::short_read},
      {"cut title table", std::vector<uint8_t>(good.begin(), good.begin() + 2048 + 19), dvd::parse_result::short_read},
      {"wrong identifier", wrong_id, dvd::parse_result::bad_identifier},
      {"title table far away", table_far, dvd::parse_result::short_read},
      {"absurd title count", many_titles, dvd::parse_result::short_read},
      {"good", good, dvd::parse_result::ok},
  };
  // A fresh manager_info per row keeps fields of one row out of the next.
  for (const row& r : rows) {
    dvd::manager_info vmg;
    EXPECT_EQ(dvd::parse_manager(r.data.data(), r.data.size(), vmg), r.expected) << r.what;
  }
  dvd::manager_info vmg;
  ASSERT_EQ(dvd::parse_manager(good.data(), good.size(), vmg), dvd::parse_result::ok);
  EXPECT_EQ(vmg.last_sector, 100u);
  EXPECT_EQ(vmg.ifo_last_sector, 5u);
  EXPECT_EQ(vmg.title_set_count, 1u);
  EXPECT_EQ(vmg.menu_start, 6u);
  EXPECT_EQ(vmg.title_starts, std::vector<uint32_t>{200});

  dvd::title_set_info vts;
  // 200 bytes end exactly with the title start field at 196; 199 cuts it by one byte.
  ifo_bytes set("DVDVIDEO-VTS", 200);
  set.put(12, 4, 900).put(28, 4, 8).put(192, 4, 9).put(196, 4, 70);
  EXPECT_EQ(dvd::parse_title_set(set.data.data(), 199, vts), dvd::parse_result::short_read);
  // A manager image fails as a title set on its identifier.
  EXPECT_EQ(dvd::parse_title_set(good.data(), good.size(), vts), dvd::parse_result::bad_identifier);
  ASSERT_EQ(dvd::parse_title_set(set.data.data(), 200, vts), dvd::parse_result::ok);
  EXPECT_EQ(vts.last_sector, 900u);
  EXPECT_EQ(vts.ifo_last_sector, 8u);
  EXPECT_EQ(vts.menu_start, 9u);
  EXPECT_EQ(vts.title_start, 70u);
}

TEST(DvdTitleSetStartsTest, SortedDistinctAndCounted) {
  dvd::manager_info vmg;
  vmg.title_set_count = 2;
  vmg.title_starts = {500, 100, 500};  // two titles in the second title set
  EXPECT_EQ(dvd::title_set_starts(vmg), (std::vector<uint32_t>{100, 500}));
  // Only the two refused counts, 3 and 1 against 2 distinct starts, print; just the first message
  // is searched.
  testing::internal::CaptureStderr();
  vmg.title_set_count = 3;
  EXPECT_TRUE(dvd::title_set_starts(vmg).empty());
  vmg.title_set_count = 1;
  EXPECT_TRUE(dvd::title_set_starts(vmg).empty());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VIDEO_TS.IFO lists 2 title set start(s) for 3 title set(s)\n"), std::string::npos);
}

TEST(DvdGapsTest, ManagerAndTitleSets) {
  // Files that fill exactly what the IFO announces: no gaps.
  dvd::manager_info vmg;
  // IFO 6, menu 63 and backup 6 sectors; with the first title set at 75 this gives A 6, B 63, C 6.
  vmg.last_sector = 6 + 63 + 6 - 1;
  vmg.ifo_last_sector = 5;
  vmg.menu_start = 6;
  // Fields in order: ifo, menu, titles, parts.
  dvd::file_sectors files{6, 63, 0, 0};
  dvd::gaps g;
  ASSERT_TRUE(dvd::manager_gaps(vmg, files, 75, g));
  EXPECT_EQ((std::vector<uint32_t>{g.ifo, g.menu, g.title, g.bup}), (std::vector<uint32_t>{0, 0, 0, 0}));
  // The IFO announces 4 more sectors than VIDEO_TS.IFO holds.
  vmg.ifo_last_sector = 9;
  vmg.menu_start = 10;
  vmg.last_sector = 10 + 63 + 6 - 1;
  ASSERT_TRUE(dvd::manager_gaps(vmg, files, 79, g));
  EXPECT_EQ((std::vector<uint32_t>{g.ifo, g.menu, g.bup}), (std::vector<uint32_t>{4, 0, 0}));
  // Without a menu VOB.
  dvd::manager_info bare;
  bare.last_sector = 11;
  bare.ifo_last_sector = 5;
  ASSERT_TRUE(dvd::manager_gaps(bare, {6, -1, 0, 0}, 12, g));
  EXPECT_EQ((std::vector<uint32_t>{g.ifo, g.menu, g.bup}), (std::vector<uint32_t>{0, 0, 0}));

  // Title set: IFO 9, menu 63, three parts of 100 with the last announced 3 longer.
  dvd::title_set_info vts;
  vts.ifo_last_sector = 8;
  vts.menu_start = 9;
  vts.title_start = 72;
  vts.last_sector = 9 + 63 + 303 + 9 - 1;
  dvd::file_sectors set_files{9, 63, 300, 3};
  // The set size is the last sector plus 1, as read_layout uses for the final title set.
  ASSERT_TRUE(dvd::title_set_gaps(vts, set_files, vts.last_sector + 1, g));
  EXPECT_EQ((std::vector<uint32_t>{g.ifo, g.menu, g.title, g.bup}), (std::vector<uint32_t>{0, 0, 3, 0}));
  EXPECT_EQ(g.title_parts, 3);

  dvd::layout dvd;
  dvd.title_set_count = 1;
  // Index 0 holds the manager's gaps, index 1 the title set just computed, with 3 parts.
  dvd.title_sets = {dvd::gaps{4, 1, 0, 2, 0}, g};
  const std::pair<const char*, uint32_t> names[] = {
      {"VIDEO_TS.IFO", 4}, {"VIDEO_TS.VOB", 1}, {"VIDEO_TS.BUP", 2}, {"VIDEO_TS.XYZ", 0},
      {"VTS_01_0.IFO", 0}, {"VTS_01_3.VOB", 3}, {"VTS_01_2.VOB", 0}, {"VTS_02_3.VOB", 0},
      {"VTS_00_0.IFO", 0}, {"VTS_1", 0},        {"AUDIO_TS.IFO", 0}, {"", 0},
  };
  // Set 02 exceeds the count of 1, set 00 and the short name are refused, and AUDIO_TS names get
  // 0.
  for (const auto& [name, gap] : names) EXPECT_EQ(dvd::gap_for_name(dvd, name), gap) << name;
}

TEST(DvdGapsTest, InconsistentSizesAreRefused) {
  testing::internal::CaptureStderr();
  dvd::manager_info vmg;
  vmg.last_sector = 10;
  dvd::gaps g;
  // 10 + 1 = 11 is below 2 * 6.
  EXPECT_FALSE(dvd::manager_gaps(vmg, {6, -1, 0, 0}, 11, g));  // L + 1 < 2I
  // 11 is below 6 + 2 * 3 = 12.
  EXPECT_FALSE(dvd::manager_gaps(vmg, {3, 6, 0, 0}, 11, g));   // L + 1 < M + 2I
  vmg.last_sector = 0xFFFFFFFF;
  vmg.ifo_last_sector = 1;
  // With L + 1 = 2^32, A becomes 2^32 - 6, so the backup span 12 - A is negative.
  EXPECT_FALSE(dvd::manager_gaps(vmg, {6, -1, 0, 0}, 12, g));  // the IFO smaller than its file
  dvd::title_set_info vts;
  vts.last_sector = 100;
  // 101 is below 2 * 60.
  EXPECT_FALSE(dvd::title_set_gaps(vts, {60, -1, 0, 0}, 101, g));
  // 101 is below 2 * 10 + 80 + 10 = 110.
  EXPECT_FALSE(dvd::title_set_gaps(vts, {10, 10, 80, 1}, 101, g));
  vts.ifo_last_sector = 9;
  vts.title_start = 0xFFFFFFFF;
  // The menu span TS - MS is near 2^32, so the title span 101 - 10 - B - 10 is negative.
  EXPECT_FALSE(dvd::title_set_gaps(vts, {10, 10, 10, 1}, 101, g));
  std::string err = testing::internal::GetCapturedStderr();
  // The first and third searches tell manager and title-set messages apart by the period before
  // the newline.
  EXPECT_NE(err.find("IFO is not of correct size aborting\n"), std::string::npos);
  EXPECT_NE(err.find("Either VIDEO_TS.IFO or VIDEO_TS.VOB is not of correct size"), std::string::npos);
  EXPECT_NE(err.find("IFO is not of correct size aborting.\n"), std::string::npos);
  EXPECT_NE(err.find("Either VIDEO_TS.IFO or VIDEO_TS.VOB is not of correct size.\n"), std::string::npos);
  EXPECT_NE(err.find("announces spans that do not fit the files"), std::string::npos);
}

// A zone whose IFO sector numbers reach past one side of a DVD is refused
// with the numbers; one that ends on the last sector of a side is not.
TEST(DvdZoneTest, ReachEndsWithTheLargestDvd) {
  struct row {
    int64_t end;
    bool within;
  } rows[] = {{0, true}, {1, true}, {dvd::kMaxZoneSectors, true}, {dvd::kMaxZoneSectors + 1, false},
              {int64_t(0xFFFFFFFF) + 1, false}, {int64_t(0x7FFFFFF0) + 0x4B, false}, {-1, false}};
  // Each row captures stderr alone, so a row within reach must print nothing at all.
  for (const row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(dvd::zone_within_reach(r.end, "title set 2"), r.within) << r.end;
    std::string err = testing::internal::GetCapturedStderr();
    // The message is expected right after a colon and a space.
    std::string expected = r.within ? "" : ": The IFO files place the end of title set 2 at sector " +
                                               std::to_string(r.end) + ", beyond the 4173824 sectors of a DVD\n";
    if (r.within) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(expected), std::string::npos) << err;
    }
  }
}

TEST(DvdWeightTest, DvdOrderInsideTheRootsVideoTs) {
  reset_run_state();
  image_entry root_entry;
  find_or_make_dir(nullptr, "", &root_entry, true);
  image_dir video;
  video.dir_name = "VIDEO_TS";
  // video hangs directly under image_root as weight_for requires; deeper sits one level lower and
  // keeps the default.
  video.parent = image_root;
  image_dir deeper;
  deeper.dir_name = "VIDEO_TS";
  deeper.parent = &video;
  // Weights descend in DVD order, 12 per title set. ATS with .VOB, VTS with .AOB, a one-digit set,
  // an extra suffix, lower case and short names keep 7.
  const std::pair<const char*, int32_t> rows[] = {
      {"VIDEO_TS.IFO", 11199}, {"VIDEO_TS.VOB", 11198}, {"VIDEO_TS.BUP", 11188}, {"VTS_01_0.IFO", 11187},
      {"VTS_01_0.VOB", 11186}, {"VTS_01_1.VOB", 11185}, {"VTS_01_9.VOB", 11177}, {"VTS_01_0.BUP", 11176},
      {"VTS_02_0.IFO", 11175}, {"AUDIO_TS.IFO", 21199}, {"ATS_01_1.AOB", 21185}, {"ATS_01_1.VOB", 7},
      {"VTS_01_1.AOB", 7},     {"VTS_1_1.VOB", 7},      {"VTS_01_1.VOBX", 7},    {"README", 7},
      {"vts_01_1.vob", 7},     {"V", 7},                {"", 7},
  };
  for (const auto& [name, weight] : rows) EXPECT_EQ(dvd::weight_for(name, &video, 7), weight) << name;
  EXPECT_EQ(dvd::weight_for("VIDEO_TS.IFO", &deeper, 7), 7);
  // The directory name is compared case-sensitively.
  video.dir_name = "video_ts";
  EXPECT_EQ(dvd::weight_for("VIDEO_TS.IFO", &video, 7), 7);
}

}  // namespace
