/*
 * Checks both date forms under fixed TZ settings. Each case makes a ZoneGuard that sets TZ and
 * calls tzset, then restores or removes the earlier value when it goes out of scope. This way the
 * offset byte and year byte of each case come from the zone that case names.
 */
#include "iso9660/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keeps the earlier TZ value, since tzset reads the environment; destruction puts it back and
// calls tzset again.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(Dates, OffsetByteInSeveralZones) {
  // 2002-06-15 12:00:00 UTC and 2030-01-01 00:30:00 UTC.
  const time_t summer2002 = 1024142400;
  // In EST5 this instant is still 19:30 on the last day of 2029 locally. The year differs from
  // UTC, so the offset is -1440 + 60 * 19 + 0 = -300 minutes, which is -20 units, and the year
  // byte is 129.
  const time_t newyear2030 = 1893457800;
  struct {
    const char* zone;
    time_t when;
    int8_t offset;
    uint8_t year;
  } cases[] = {
      {"UTC0", summer2002, 0, 102},       {"CET-1", summer2002, 4, 102},  {"EST5", summer2002, -20, 102},
      {"IST-5:30", summer2002, 22, 102},  {"CET-1", newyear2030, 4, 130}, {"EST5", newyear2030, -20, 129},
      {"IST-5:30", newyear2030, 22, 130},
  };
  for (auto& c : cases) {
    ZoneGuard zone(c.zone);
    uint8_t d7[7], d17[17];
    format_date7(d7, c.when);
    format_date17(d17, c.when);
    EXPECT_EQ(int8_t(d7[6]), c.offset) << c.zone;
    EXPECT_EQ(int8_t(d17[16]), c.offset) << c.zone;
    EXPECT_EQ(d7[0], c.year) << c.zone;
  }
}

TEST(Dates, SeventeenByteDigits) {
  ZoneGuard zone("UTC0");
  uint8_t d17[17];
  // In UTC0 the offset byte is 0, and the hundredths digits are always "00".
  format_date17(d17, 1024142400);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d17), 16), "2002061512000000");
  uint8_t d7[7];
  format_date7(d7, 1024142400);
  EXPECT_EQ(std::vector<int>(d7, d7 + 7), (std::vector<int>{102, 6, 15, 12, 0, 0, 0}));
}

}  // namespace
