// The driver's messages and statuses for the faults of a previous session,
// and a read that fails with the source's own text on the way through the
// reader to "Read error on old image".
#include "driver/old_session.h"

#include <gtest/gtest.h>

#include <memory>

#include "multi/old_test_image.h"
#include "multi/prev_session.h"
#include "settings/settings.h"

namespace {

// Builds a fault status with a fixed ISO name, so the rr_name row can check that the name appears
// in its message.
old_status make(old_fault kind, const char* detail, int error_number = 0) {
  old_status status;
  status.fault = kind;
  status.detail = detail;
  status.error_number = error_number;
  status.iso_name = "A.TXT;1";
  return status;
}

TEST(OldSessionDeathTest, EachFaultHasItsMessageAndStatus) {
  // Settings start from defaults; prev_session is the path that the descriptor faults print in
  // their messages.
  mutable_settings() = settings_t{};
  mutable_settings().prev_session = "old.iso";
  struct row {
    old_status status;
    int exit;
    const char* message;
  };
  // Each row holds a fault, the exit code and a regular expression over stderr: fatal_code(-1)
  // exits with 255, and the read fault exits with its error number 5, which also yields the system
  // text Input/output error. Parentheses and the question mark are escaped because the message is
  // a pattern.
  const row rows[] = {
      {make(old_fault::no_params, ""), 255, "Special parameters for burnvane not specified with -C\n"},
      {make(old_fault::bad_params, ""), 255, "Malformed burnvane parameters\n"},
      {make(old_fault::descriptor, "no primary volume descriptor in the 100 sectors from sector 0"), 255,
       "Previous session: no primary volume descriptor in the 100 sectors from sector 0\n.*Unable to find previous "
       "session PVD old.iso\n"},
      {make(old_fault::descriptor_read, "the volume descriptor at sector 31 lies beyond the end of the image (31 sectors)"),
       255, "Previous session: the volume descriptor at sector 31 lies beyond the end of the image \\(31 sectors\\)\n.* "
            "Read error on old image old.iso\n"},
      {make(old_fault::rr_illegal, "a System Use area begins with an entry of length 0"), 255,
       "Illegal extended directory attributes found \\(bad XA disk\\?\\).\n.*Try again using the -no-rr option.\n"},
      {make(old_fault::rr_name, "bad Rock Ridge version"), 255,
       "Previous session: bad Rock Ridge version\n.*Cannot parse Rock Ridge attributes for 'A.TXT;1'.\n"},
      {make(old_fault::read, "reading a continuation area at sector 21 failed: Medium Error", 5), 5,
       "Previous session: reading a continuation area at sector 21 failed: Medium Error\n.*Input/output error. Read "
       "error on old image\n"},
      {make(old_fault::structure, "continuation areas form a loop"), 255,
       "Previous session: continuation areas form a loop\n.*Cannot merge previous session.\n"},
  };
  for (const row& r : rows) {
    // EXPECT_EXIT runs each call in a child process, so every fault can end its run while the loop
    // goes on to the next row.
    EXPECT_EXIT(check_old_session(r.status), testing::ExitedWithCode(r.exit), r.message);
  }
  // Back to defaults so later tests do not see prev_session set.
  mutable_settings() = settings_t{};
}

// A source that fails one read with a text of its own: the run ends with
// the text and "Read error on old image", never "beyond the end".
TEST(OldSessionDeathTest, FailedReadEndsWithReadErrorAndTheSourceText) {
  mutable_settings() = settings_t{};
  mutable_settings().prev_session = "drive";
  // Parameters are given so that find_prev_session_root gets past the parameter faults and reaches
  // the read of the root directory.
  mutable_settings().has_burnvane_params = true;
  mutable_settings().burnvane_params = "0,100";
  old_test_image image;
  // The image's root directory lies at sector 20, the sector the failing source refuses to read.
  image.descriptor(16, 20);
  image.record(20, std::string(1, '\0'), 20, 2048, dr::kFlagDirectory);
  image.sector(40);
  // failing_source fails the read of sector 20 with its own text, which the expected message
  // carries after "failed: ".
  set_prev_image(std::make_unique<failing_source>(image.bytes, 20, "Medium Error, unrecovered read error"));
  uint8_t root[34] = {};
  old_status status = find_prev_session_root(root);
  EXPECT_EQ(status.fault, old_fault::read);
  // Exit code 5 and Input/output error show that the status carries the error number of the failed
  // read through to the run's end.
  EXPECT_EXIT(check_old_session(status), testing::ExitedWithCode(5),
              "Previous session: reading the root directory at sector 20 failed: Medium Error, unrecovered read "
              "error\n.*Input/output error. Read error on old image\n");
  // Closes the previous session image, so the failing source does not outlive this test.
  close_prev_image();
  mutable_settings() = settings_t{};
}

}  // namespace
