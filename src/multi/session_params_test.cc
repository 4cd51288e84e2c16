#include "multi/session_params.h"

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "writer/layout.h"

namespace {

// The text of -C: the previous session's start, a comma, this session's
// start; numbers read like strtol (blanks, sign, digits up to anything else).
TEST(SessionParams, NumbersBeforeAndAfterTheComma) {
  struct params {
    const char* text;
    uint32_t last_start, base;
  };
  const params cases[] = {{"0,12345", 0, 12345}, {"16,300", 16, 300}, {" 7, 9x", 7, 9}, {"x,5", 0, 5}};
  for (const params& c : cases) {
    mutable_settings() = settings_t{};
    mutable_settings().has_burnvane_params = true;
    mutable_settings().burnvane_params = c.text;
    uint32_t last = 99;
    parse_session_params(&last);
    EXPECT_EQ(last, c.last_start) << c.text;
    EXPECT_EQ(session_base, c.base) << c.text;
    EXPECT_EQ(next_sector, c.base) << c.text;
    EXPECT_EQ(sectors_written, c.base) << c.text;
  }
  mutable_settings() = settings_t{};
}

// Missing or malformed parameters are faults the driver reports (its test
// holds the messages); -check-session needs none.
TEST(SessionParams, MissingOrMalformed) {
  mutable_settings() = settings_t{};
  EXPECT_EQ(parse_session_params(nullptr).fault, old_fault::no_params);
  mutable_settings().has_burnvane_params = true;
  mutable_settings().burnvane_params = "12345";
  EXPECT_EQ(parse_session_params(nullptr).fault, old_fault::bad_params);
  mutable_settings() = settings_t{};
  mutable_settings().check_session = true;
  uint32_t last = 99;
  EXPECT_TRUE(parse_session_params(&last).ok());
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(session_base, 0u);
  mutable_settings() = settings_t{};
}

}  // namespace
