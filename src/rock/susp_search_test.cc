/*
 * Checks the SUSP search and the link-count writers against hand-built areas. find_susp_entry must
 * return the first entry with the signature, warn about a bad version byte and keep going, and
 * give up on broken framing. set_link_count and bump_link_count must touch only a PX entry long
 * enough to hold the link field, also when it sits in a continuation part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diag.h"
#include "rock/rock_test_util.h"

namespace {

using namespace rock_test;
using bytes = std::vector<uint8_t>;

TEST(FindSuspEntry, FindsBySignatureAndStopsAtTerminator) {
  // The ST entry ends the walk, so the PX behind it is never reached.
  bytes area = {'R', 'R', 5, 1, 0x81, 'S', 'T', 4, 1, 'P', 'X', 4, 1};
  EXPECT_EQ(find_susp_entry(area.data(), uint32_t(area.size()), "RR"), area.data());
  EXPECT_EQ(find_susp_entry(area.data(), uint32_t(area.size()), "PX"), nullptr);
  EXPECT_EQ(find_susp_entry(nullptr, 0, "PX"), nullptr);
}

TEST(FindSuspEntry, WarnsAboutBadVersionAndGoesOn) {
  char arg0[] = "quorvel";
  char* argv[] = {arg0, nullptr};
  save_program_args(1, argv);
  // NM carries version 3 and length 5, so PL starts at offset 5 and is still found after the
  // warning.
  bytes area = {'N', 'M', 5, 3, 0, 'P', 'L', 12, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  testing::internal::CaptureStderr();
  uint8_t* pl = find_susp_entry(area.data(), uint32_t(area.size()), "PL");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvel: **BAD RRVERSION (3) for NM\n");
  EXPECT_EQ(pl, area.data() + 5);
}

// Damaged areas: the walk never reads past the end nor stays on the spot.
TEST(FindSuspEntry, DamagedAreas) {
  struct {
    const char* what;
    bytes area;
    // size can be below the vector's length, so an entry that fits the buffer but not the area
    // must be refused.
    uint32_t size;
  } cases[] = {
      {"zero length byte", {'R', 'R', 0, 1, 'P', 'X', 36, 1}, 8},
      {"length below the header", {'R', 'R', 3, 1, 'P', 'X', 36, 1}, 8},
      {"entry past the end", {'R', 'R', 5, 1, 0, 'P', 'X', 36, 1, 0, 0, 0}, 12},
      {"fewer than four bytes left", {'R', 'R', 5, 1, 0, 'P', 'X', 0}, 8},
      {"area size cuts the entry", {'R', 'R', 5, 1, 0, 'P', 'X', 5, 1, 0}, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_susp_entry(const_cast<uint8_t*>(c.area.data()), c.size, "PX"), nullptr) << c.what;
  }
}

using LinkCount = RockTest;

TEST_F(LinkCount, SetAndBump) {
  image_entry entry;
  struct stat st = make_status(S_IFDIR | 0755, 2);
  generate_rr_area("", std::string(200, 'd').c_str(), &entry, &st, &st, 0);
  ASSERT_NE(entry.rr_record_size, entry.rr_area_size);  // PX sits in a continuation part
  set_link_count(&entry, 0x01020304);
  uint8_t* px = find_susp_entry(entry.rr_area.get(), entry.rr_area_size, "PX");
  ASSERT_NE(px, nullptr);
  // The link field sits at bytes 12 to 19 of PX in both byte orders; bump reads the little-endian
  // half and adds one.
  EXPECT_EQ(bytes(px + 12, px + 20), both32(0x01020304));
  bump_link_count(&entry);
  EXPECT_EQ(bytes(px + 12, px + 20), both32(0x01020305));
  EXPECT_EQ(bytes(px + 4, px + 12), both32(040755));  // the mode stays
}

TEST_F(LinkCount, EntriesWithoutPxAreLeftAlone) {
  image_entry none;
  set_link_count(&none, 5);
  bump_link_count(&none);
  EXPECT_EQ(none.rr_area, nullptr);

  image_entry short_px;  // a PX too short to hold a link count
  // Length 12 is below the link field's end at byte 20, so px_links yields null and the bytes stay
  // unchanged.
  bytes area = {'P', 'X', 12, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  short_px.rr_area = std::make_unique<uint8_t[]>(area.size());
  std::copy(area.begin(), area.end(), short_px.rr_area.get());
  short_px.rr_area_size = uint32_t(area.size());
  bump_link_count(&short_px);
  EXPECT_EQ(bytes(short_px.rr_area.get(), short_px.rr_area.get() + area.size()), area);
}

}  // namespace
