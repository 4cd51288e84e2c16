#include "rock/symlink.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rock/rock_test_util.h"
#include "rock/temp_dir.h"

namespace {

using namespace rock_test;
using bytes = std::vector<uint8_t>;

class Symlink : public RockTest {
 protected:
  // Makes a link to target, builds its area and returns the walked entries.
  std::vector<susp_entry> build(const std::string& target, const std::string& name = "l") {
    std::string path = dir_.file("link" + std::to_string(count_++));
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << target.size();
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    put_both32(entry_.iso_record + dr::kDataLength, 1234);
    generate_rr_area(path.c_str(), name.c_str(), &entry_, &st, &st, 0);
    return walk_area(entry_);
  }

  temp_dir dir_;
  int count_ = 0;
  image_entry entry_;
};

bytes sl_entry(const std::vector<susp_entry>& all, size_t index = 0) {
  auto sls = entries_named(all, "SL");
  return index < sls.size() ? sls[index].bytes : bytes{};
}

TEST_F(Symlink, ComponentRecords) {
  struct {
    const char* target;
    bytes sl;
  } cases[] = {
      {"../a//b", {'S', 'L', 15, 1, 0, 0x04, 0, 0, 1, 'a', 0x08, 0, 0, 1, 'b'}},
      {"/", {'S', 'L', 7, 1, 0, 0x08, 0}},
      {"a/", {'S', 'L', 8, 1, 0, 0, 1, 'a'}},
      {"./x", {'S', 'L', 10, 1, 0, 0x02, 0, 0, 1, 'x'}},
      {"/usr/..", {'S', 'L', 14, 1, 0, 0x08, 0, 0, 3, 'u', 's', 'r', 0x04, 0}},
  };
  for (const auto& c : cases) {
    auto all = build(c.target);
    EXPECT_EQ(sl_entry(all), c.sl) << c.target;
    EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "PX", "SL", "TF"})) << c.target;
    EXPECT_EQ(entry_.rr_area[4], 0x8D);
    EXPECT_EQ(bytes(entry_.iso_record + dr::kDataLength, entry_.iso_record + dr::kDataLength + 8), both32(0));
  }
}

TEST_F(Symlink, UnreadableTargetCountsAsEmpty) {
  image_entry entry;
  put_both32(entry.iso_record + dr::kDataLength, 99);
  struct stat st = make_status(S_IFLNK | 0777);
  generate_rr_area(dir_.file("missing").c_str(), "l", &entry, &st, &st, 0);
  auto all = walk_area(entry);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "PX", "TF"}));
  EXPECT_EQ(entry.rr_area[4], 0x8D);
  EXPECT_EQ(get_le32(entry.iso_record + dr::kDataLength), 0u);
}

TEST_F(Symlink, LongComponentContinuesAfterCe) {
  std::string target(300, 'x');
  auto all = build(target);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "PX", "SL", "CE", "SL", "TF"}));
  bytes first = sl_entry(all, 0), second = sl_entry(all, 1);
  // 71 + 52 bytes already used, 28 kept for the CE: 97 bytes fit.
  EXPECT_EQ(bytes(first.begin(), first.begin() + 7), (bytes{'S', 'L', 104, 1, 1, 0x01, 97}));
  EXPECT_EQ(bytes(second.begin(), second.begin() + 7), (bytes{'S', 'L', 210, 1, 0, 0, 203}));
  EXPECT_EQ(read_target(all), target);
}

// A special component that does not fit closes the SL entry before the CE,
// so that no reader takes the CE for component records.
TEST_F(Symlink, SpecialComponentAfterFullRecordPart) {
  std::string target = std::string(97, 'x') + "/..";
  auto all = build(target);
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "PX", "SL", "CE", "SL", "TF"}));
  EXPECT_EQ(sl_entry(all, 0)[susp::kLength], 104);
  EXPECT_EQ(sl_entry(all, 0)[rrip::sl::kFlags], 1);
  EXPECT_EQ(sl_entry(all, 1), (bytes{'S', 'L', 7, 1, 0, 0x04, 0}));
  EXPECT_EQ(read_target(all), target);
}

TEST_F(Symlink, WholeFieldWarning) {
  mutable_settings().split_symlink_fields = false;
  testing::internal::CaptureStderr();
  build("a/b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string target(251, 'w');
  testing::internal::CaptureStderr();
  auto all = build(target);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "symbolic link ``" + target + "'' to long for one SL System Use Field, splitting");
  // Room for the whole field was asked for first, so the SL starts after a CE.
  // One SL entry holds at most 248 bytes of a component; the rest follows in
  // a second entry.
  EXPECT_EQ(signatures(all), (std::vector<std::string>{"RR", "NM", "PX", "CE", "SL", "SL", "TF"}));
  bytes first = sl_entry(all, 0);
  EXPECT_EQ(bytes(first.begin(), first.begin() + 7), (bytes{'S', 'L', 255, 1, 1, 0x01, 248}));
  EXPECT_EQ(sl_entry(all, 1), (bytes{'S', 'L', 10, 1, 0, 0, 3, 'w', 'w', 'w'}));
  EXPECT_EQ(read_target(all), target);
}

std::string pattern(size_t length, const std::string& unit) {
  std::string out;
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

// Long targets under every splitting option: nothing of the target is lost,
// no SL entry passes 255 bytes, every part fits its sector.
TEST_F(Symlink, LongTargetsSurviveWhole) {
  std::string mixed;
  for (int i = 0; mixed.size() < 1000; i++)
    mixed += (i % 5 == 0 ? "../" : i % 7 == 0 ? "./" : "dir" + std::to_string(i) + "/");
  mixed.resize(1000);
  if (mixed.back() == '/') mixed.back() = 'e';
  const std::string targets[] = {
      std::string(259, 'a'),        std::string(260, 'b'),
      pattern(259, "ab/"),          mixed,
      std::string(4095, 'c'),       pattern(4095, "/"),
      pattern(4095, "a/"),          pattern(4095, "../"),
      pattern(4095, "./"),          pattern(4095, "x/y//"),
      std::string(97, 'x') + "/..", pattern(4095, std::string(247, 'q') + "/"),
  };
  for (int mode = 0; mode < 4; mode++) {
    mutable_settings().split_symlink_fields = (mode & 1) == 0;
    mutable_settings().split_symlink_components = (mode & 2) == 0;
    for (const std::string& target : targets) {
      for (const std::string& name : {std::string("l"), std::string(255, 'n')}) {
        testing::internal::CaptureStderr();
        auto all = build(target, name);
        testing::internal::GetCapturedStderr();
        // A single trailing "/" after a named component leaves no record.
        std::string expected = target;
        size_t n = expected.size();
        if (n > 1 && expected[n - 1] == '/' && expected[n - 2] != '/') expected.pop_back();
        std::string got = read_target(all);
        size_t differ =
            std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
        EXPECT_TRUE(got == expected) << "mode " << mode << " length " << target.size() << " read "
                                     << got.size() << " bytes, first difference at " << differ;
        EXPECT_EQ(read_name(all), name);
        EXPECT_LE(entry_.rr_area_size, 16384u);
      }
    }
  }
}

// Component lengths around the edges of the record part's budget (about 97
// bytes after a short name) and of one SL entry (248 bytes), each followed by
// every kind of component.
TEST_F(Symlink, BudgetEdgesLoseNothing) {
  for (size_t name_length : {1, 144}) {
    std::string name(name_length, 'n');
    for (size_t length = 1; length <= 260;
         length += (length >= 80 && length <= 110) || length >= 240 ? 1 : 10) {
      for (const char* tail : {"/..", "/.", "//z", "/yy"}) {
        std::string target = std::string(length, 'x') + tail;
        auto all = build(target, name);
        ASSERT_EQ(read_target(all), target) << "name " << name_length << " component " << length;
      }
    }
  }
}

TEST(ReadLinkTarget, KeepsTheWholeTarget) {
  temp_dir dir;
  std::string target(4095, 't');
  ASSERT_EQ(symlink(target.c_str(), dir.file("l").c_str()), 0);
  EXPECT_EQ(read_link_target(dir.file("l").c_str()), target);
  EXPECT_EQ(read_link_target(dir.file("none").c_str()), "");
  EXPECT_EQ(read_link_target(""), "");
}

}  // namespace
