// Test helpers: build areas from hand-made status records and read them back
// the way a Rock Ridge reader does, part by part through the CE chain.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "rock/rock.h"
#include "rock/rr_budget.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"

namespace rock_test {

/// One entry of an area, with the number of the part it sits in.
struct susp_entry {
  int part;
  std::vector<uint8_t> bytes;
  std::string signature() const { return std::string(bytes.begin(), bytes.begin() + 2); }
};

/// A status record with fixed, recognisable values.
inline struct stat make_status(mode_t mode, nlink_t links = 1) {
  struct stat st {};
  st.st_mode = mode;
  st.st_nlink = links;
  st.st_uid = 100000;
  st.st_gid = 200000;
  st.st_mtime = 1000000000;  // 2001-09-09 01:46:40 UTC
  st.st_atime = 1000000061;
  st.st_ctime = 1000003600;
  return st;
}

/// Walks every part of the entry's area. Checks the framing on the way: each
/// entry lies inside its part, the record part ends with the first CE, each
/// continuation part lies right after the CE that announces it with the
/// length that CE gives, and the parts fill the whole area.
inline std::vector<susp_entry> walk_area(const image_entry& entry) {
  std::vector<susp_entry> entries;
  const uint8_t* area = entry.rr_area.get();
  uint32_t start = 0, end = entry.rr_record_size;
  int part = 0;
  EXPECT_LE(end, entry.rr_area_size);
  EXPECT_LE(end, 182u) << "record part too large";
  for (;;) {
    uint32_t offset = start;
    int64_t next_length = -1;
    while (offset < end) {
      EXPECT_GE(end - offset, 4u);
      if (end - offset < 4) return entries;
      uint32_t length = area[offset + susp::kLength];
      EXPECT_GE(length, 4u);
      EXPECT_LE(offset + length, end) << "entry crosses its part";
      if (length < 4 || offset + length > end) return entries;
      entries.push_back({part, std::vector<uint8_t>(area + offset, area + offset + length)});
      if (area[offset] == 'C' && area[offset + 1] == 'E') {
        EXPECT_EQ(offset + length, end) << "CE is not the last entry of its part";
        EXPECT_EQ(get_le32(area + offset + susp::ce::kContinuationLength),
                  get_be32(area + offset + susp::ce::kContinuationLength + 4));
        next_length = get_le32(area + offset + susp::ce::kContinuationLength);
      }
      offset += length;
    }
    if (next_length < 0) break;
    start = end;
    end = start + uint32_t(next_length);
    part++;
    EXPECT_LE(next_length, 2048) << "continuation part larger than a sector";
    EXPECT_LE(end, entry.rr_area_size);
    if (end > entry.rr_area_size) return entries;
  }
  EXPECT_EQ(end, entry.rr_area_size) << "bytes after the last part";
  return entries;
}

inline std::vector<susp_entry> entries_named(const std::vector<susp_entry>& all, const char* signature) {
  std::vector<susp_entry> out;
  for (const auto& e : all)
    if (e.signature() == signature) out.push_back(e);
  return out;
}

inline std::vector<std::string> signatures(const std::vector<susp_entry>& all) {
  std::vector<std::string> out;
  for (const auto& e : all) out.push_back(e.signature());
  return out;
}

/// The name spelled by the NM entries; every entry but the last is continued.
inline std::string read_name(const std::vector<susp_entry>& all) {
  std::string name;
  auto nms = entries_named(all, "NM");
  for (size_t i = 0; i < nms.size(); i++) {
    const auto& b = nms[i].bytes;
    EXPECT_EQ(b[rrip::nm::kFlags], i + 1 < nms.size() ? 1 : 0) << "NM " << i;
    name.append(b.begin() + rrip::nm::kName, b.end());
  }
  return name;
}

/// The link target spelled by the SL entries: component records joined by
/// "/", a root record standing for "/" itself, continued records joined
/// directly. Checks the continue flags and the record lengths on the way.
inline std::string read_target(const std::vector<susp_entry>& all) {
  std::string target;
  bool separator = false;
  auto sls = entries_named(all, "SL");
  for (size_t i = 0; i < sls.size(); i++) {
    const auto& b = sls[i].bytes;
    EXPECT_EQ(b[rrip::sl::kFlags], i + 1 < sls.size() ? 1 : 0) << "SL " << i;
    size_t offset = rrip::sl::kComponents;
    while (offset < b.size()) {
      EXPECT_LE(offset + 2, b.size());
      if (offset + 2 > b.size()) return target;
      uint8_t flags = b[offset];
      uint8_t length = b[offset + 1];
      EXPECT_LE(offset + 2 + length, b.size()) << "component crosses its SL entry";
      if (offset + 2 + length > b.size()) return target;
      if (separator) target += '/';
      separator = false;
      if (flags & rrip::sl::kRoot) {
        EXPECT_EQ(length, 0);
        target += '/';
      } else if (flags & rrip::sl::kParent) {
        EXPECT_EQ(length, 0);
        target += "..";
        separator = true;
      } else if (flags & rrip::sl::kCurrent) {
        EXPECT_EQ(length, 0);
        target += ".";
        separator = true;
      } else {
        target.append(b.begin() + offset + 2, b.begin() + offset + 2 + length);
        separator = !(flags & rrip::sl::kComponentContinues);
      }
      offset += 2 + length;
    }
  }
  return target;
}

inline std::vector<uint8_t> both32(uint32_t v) {
  uint8_t b[8];
  put_both32(b, v);
  return std::vector<uint8_t>(b, b + 8);
}

}  // namespace rock_test

namespace rock_test {

/// Fresh settings and UTC dates for every test.
class RockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mutable_settings() = settings_t{};
    mutable_settings().rock_ridge = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { mutable_settings() = settings_t{}; }
};

}  // namespace rock_test
