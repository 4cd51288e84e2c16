/*
 * Runs parse_device_name over a table holding each name form and each error message, then checks
 * that a long plain name is cut to 255 bytes. For a row that must fail, only the message is
 * compared. For the rest, the remote flag, transport, host, numbers and default_target are all
 * checked.
 */
#include "scsi/device_name.h"

#include <gtest/gtest.h>

namespace {

// The name forms of -M for a drive, and every message a malformed one gets.
TEST(DeviceName, Table) {
  struct row {
    const char* text;
    const char* error;  // "" when the name parses
    bool remote;
    const char* transport;
    const char* host;
    int bus, target, lun;
    bool default_target;
  };
  // "0,99999999999,0" reports the target as -1, because out-of-int values become -1. "REMOTEhost"
  // is remote with no host, since byte 6 is neither '(' nor ':'. "ATAPI:@,2" sets only the lun.
  const row rows[] = {
      {"0,6,0", "", false, "", "", 0, 6, 0, false},
      {"6,0", "", false, "", "", 0, 6, 0, false},
      {"3,", "", false, "", "", 0, 3, 0, false},
      {"1,2,3", "", false, "", "", 1, 2, 3, false},
      {"/dev/sr0", "", false, "/dev/sr0", "", -1, -1, -1, false},
      {"ATAPI:0,1,0", "", false, "ATAPI", "", 0, 1, 0, false},
      {"ATAPI:@", "", false, "ATAPI", "", -1, -1, -1, false},
      {"ATAPI:@,2", "", false, "ATAPI", "", -1, -1, 2, false},
      {"ATAPI:", "", false, "ATAPI", "", 0, 6, 0, true},
      {"REMOTE:host:0,6,0", "", true, "REMOTE:host:0,6,0", "host", 0, 6, 0, false},
      {"REMOTE:me@host:1,2,3", "", true, "REMOTE:me@host:1,2,3", "me@host", 1, 2, 3, false},
      {"REMOTE:host", "", true, "REMOTE:host", "host", -1, -1, -1, false},
      {"REMOTE(x):host:4,0", "", true, "REMOTE(x):host:4,0", "host", 0, 4, 0, false},
      {"REMOTEhost", "", true, "REMOTEhost", "", -1, -1, -1, false},
      {"1,a,0", "Invalid target or lun specifier in '1,a,0'", false, "", "", -1, -1, -1, false},
      {"a,1", "Invalid bus or target specifier in 'a,1'", false, "", "", -1, -1, -1, false},
      {"X:7", "Invalid bus or target specifier in '7'", false, "", "", -1, -1, -1, false},
      {"1,2,3x", "Invalid lun specifier in '1,2,3x'", false, "", "", -1, -1, -1, false},
      {"1,2,3,4", "Invalid lun specifier in '1,2,3,4'", false, "", "", -1, -1, -1, false},
      {"-1,2,3", "Invalid value for bus, target or lun (-1,2,3)", false, "", "", -1, -1, -1, false},
      {"0,99999999999,0", "Invalid value for bus, target or lun (0,-1,0)", false, "", "", -1, -1, -1, false},
      {"X:@x", "Invalid lun specifier '@x'", false, "", "", -1, -1, -1, false},
      {"X:@,y", "Invalid lun specifier '@,y'", false, "", "", -1, -1, -1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    device_name name;
    auto error = parse_device_name(r.text, name);
    // An empty expected error marks a row that must parse.
    if (*r.error != '\0') {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->text, r.error);
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, which is exactly when error
    // is set.
    ASSERT_FALSE(error) << error->text;
    EXPECT_EQ(name.remote, r.remote);
    EXPECT_EQ(name.transport, r.transport);
    EXPECT_EQ(name.host, r.host);
    EXPECT_EQ(name.bus, r.bus);
    EXPECT_EQ(name.target, r.target);
    EXPECT_EQ(name.lun, r.lun);
    EXPECT_EQ(name.default_target, r.default_target);
  }
}

TEST(DeviceName, TransportNameIsCutTo255Bytes) {
  device_name name;
  // 300 bytes without a colon or comma take the plain-name branch, which cuts the transport text.
  ASSERT_FALSE(parse_device_name(std::string(300, 'd'), name));
  EXPECT_EQ(name.transport.size(), 255u);
}

}  // namespace
