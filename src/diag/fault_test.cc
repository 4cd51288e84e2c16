#include "diag/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// A fault prints as the operation would have printed it when it ended the
// process itself: the program name, the system text of its error, the
// message; the error number is the status, 255 without one.
TEST(Fault, EndsTheRunWithItsTextAndStatus) {
  EXPECT_EXIT(end_with_fault(fault{ENOSPC, "cannot fwrite 2048*1\n"}), ::testing::ExitedWithCode(ENOSPC),
              "^[^\n]*: No space left on device. cannot fwrite 2048\\*1\n$");
  EXPECT_EXIT(end_with_fault(fault_text("Too many El Torito boot entries\n")), ::testing::ExitedWithCode(255),
              "^[^\n]*: Too many El Torito boot entries\n$");
}

TEST(Fault, TakesTheSystemErrorOfTheMomentOrNone) {
  errno = ENOENT;
  fault opened = errno_fault("cannot open '%s'\n", "x");
  EXPECT_EQ(opened.code, ENOENT);
  EXPECT_EQ(opened.text, "cannot open 'x'\n");
  errno = 0;  // a short read: no system error, and never status 0
  EXPECT_EQ(errno_fault("cannot read from '%s'\n", "x").code, -1);
  std::string long_name(3000, 'n');
  EXPECT_EQ(fault_text("%s.\n", long_name.c_str()).text, long_name + ".\n");
  EXPECT_FALSE(maybe_fault());
}

}  // namespace
