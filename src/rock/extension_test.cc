/*
 * Checks the exact bytes of a Rock Ridge ER record, including the zeroed rest of its sector, and
 * that texts too long for the entry end the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rock/rock.h"

namespace {

constexpr const char* kIdentifier = "RRIP_1991A";
constexpr const char* kDescriptor =
    "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
constexpr const char* kSource =
    "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER IN PRIMARY VOLUME "
    "DESCRIPTOR FOR CONTACT INFORMATION.";

TEST(ExtensionRecord, RockRidgeRecordBytes) {
  const extension_record* er = make_extension_record(kIdentifier, kDescriptor, kSource);
  ASSERT_NE(er, nullptr);
  EXPECT_EQ(er, current_extension_record());
  // 237 = 8 header bytes + 10 identifier + 84 descriptor + 135 source bytes.
  EXPECT_EQ(er->length, 237u);
  // Signature, entry length, entry version, the three text lengths, then the extension version.
  std::vector<uint8_t> expected = {'E', 'R', 237, 1, 10, 84, 135, 1};
  for (const char* text : {kIdentifier, kDescriptor, kSource})
    expected.insert(expected.end(), text, text + std::strlen(text));
  ASSERT_EQ(expected.size(), 237u);
  EXPECT_EQ(std::vector<uint8_t>(er->sector, er->sector + 237), expected);
  // The 1811 bytes after the entry stay zero.
  EXPECT_EQ(std::vector<uint8_t>(er->sector + 237, er->sector + 2048), std::vector<uint8_t>(2048 - 237, 0));
}

TEST(ExtensionRecord, TooLongIsFatal) {
  // 2048 text bytes exceed both the sector and the 255-byte cap.
  std::string long_text(2048, 'x');
  // fatal_code(-1) shows up as exit status 255.
  EXPECT_EXIT(make_extension_record("ID", long_text.c_str(), "S"), testing::ExitedWithCode(255),
              "Extension record too long\n");
  // Past 255 bytes the record's length byte could no longer count it.
  std::string text(240, 'y');
  // 8 + 2 + 240 + 6 = 256 bytes, well inside the sector, so only the length byte's 255 cap rejects
  // it.
  EXPECT_EXIT(make_extension_record("ID", text.c_str(), "SOURCE"), testing::ExitedWithCode(255),
              "Extension record too long\n");
}

}  // namespace
