// The two ISO 9660 date forms (ECMA-119 9.1.5 and 8.4.26.1), in local time with
// the offset from UTC in 15-minute units.
#pragma once

#include <cstdint>
#include <ctime>

/// 7-byte directory-record date of a time value.
void format_date7(uint8_t* out, time_t when);
/// 17-byte volume-descriptor date: 16 ASCII digits and the offset byte.
void format_date17(uint8_t* out, time_t when);
/// Offset of local time from UTC at that instant, in 15-minute units.
int8_t utc_offset_units(time_t when);
