/*
 * Checks which texts parse_source_date accepts: plain decimal digits from 0 up to 253402300799,
 * while empty text, signs, spaces, exponents, hexadecimal and overflowing numbers are refused.
 */
#include "diag/run_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(RunClockTest, SourceDateValues) {
  struct {
    const char* text;
    long long value;  // -1: refused
  } cases[] = {
      {"0", 0},   {"1700000000", 1700000000}, {"253402300799", 253402300799LL}, {"253402300800", -1},
      {"", -1},   {"-1", -1},                 {"+5", -1},                       {" 5", -1},
      {"5 ", -1}, {"17e8", -1},               {"0x10", -1},                     {"99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    std::optional<time_t> parsed = parse_source_date(c.text);
    // A case must parse exactly when its expected value is not the refusal marker -1, and then
    // must give that value.
    EXPECT_EQ(parsed.has_value(), c.value >= 0) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, c.value) << c.text;
    }
  }
}

}  // namespace
