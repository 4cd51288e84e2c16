// The sector count lines, for counts on both sides of 2^31.
#include "writer/size_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Captures what print_sector_count writes by sending it to a temporary file, rewinding, and
// reading back at most 31 bytes; text starts zero-filled so the string is built only from the
// bytes actually read.
std::string printed_to_file(uint32_t sectors) {
  std::FILE* out = std::tmpfile();
  print_sector_count(sectors, out);
  std::rewind(out);
  char text[32] = {};
  size_t got = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  return std::string(text, got);
}

TEST(SizeReport, CountsPrintUnsignedAboveTwoToTheThirtyOne) {
  struct {
    uint32_t sectors;
    const char* digits;
  } cases[] = {
      {0, "0"},
      {2147483647u, "2147483647"},
      {2147483648u, "2147483648"},  // 4 TiB: a signed print shows it negative
      {4294967295u, "4294967295"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // Each case checks both outputs: the diagnostic line through captured stderr and the bare line
    // through the file.
    print_scheduled_extents(c.sectors);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Total extents scheduled to be written = ") + c.digits + "\n");
    EXPECT_EQ(printed_to_file(c.sectors), std::string(c.digits) + "\n");
  }
}

}  // namespace
