#include "iso9660/date.h"

#include <cstdio>

namespace {

void breakdown(time_t when, std::tm& local, std::tm& utc) {
  localtime_r(&when, &local);
  gmtime_r(&when, &utc);
}

// Minutes from the two breakdowns of one instant: the day difference is taken
// from the day of the year, or from the year itself across a year's turn.
int8_t offset_from(const std::tm& local, const std::tm& utc) {
  int days = 0;
  if (local.tm_year == utc.tm_year) {
    days = local.tm_yday - utc.tm_yday;
  } else {
    days = local.tm_year > utc.tm_year ? 1 : -1;
  }
  int minutes = 1440 * days + 60 * (local.tm_hour - utc.tm_hour) + (local.tm_min - utc.tm_min);
  return int8_t(minutes / 15);
}

}  // namespace

int8_t utc_offset_units(time_t when) {
  std::tm local{}, utc{};
  breakdown(when, local, utc);
  return offset_from(local, utc);
}

void format_date7(uint8_t* out, time_t when) {
  std::tm local{}, utc{};
  breakdown(when, local, utc);
  out[0] = uint8_t(local.tm_year);
  out[1] = uint8_t(local.tm_mon + 1);
  out[2] = uint8_t(local.tm_mday);
  out[3] = uint8_t(local.tm_hour);
  out[4] = uint8_t(local.tm_min);
  out[5] = uint8_t(local.tm_sec);
  out[6] = uint8_t(offset_from(local, utc));
}

void format_date17(uint8_t* out, time_t when) {
  std::tm local{}, utc{};
  breakdown(when, local, utc);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d00", (local.tm_year + 1900) % 10000,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  for (int i = 0; i < 16; i++) out[i] = uint8_t(digits[i]);
  out[16] = uint8_t(offset_from(local, utc));
}
