/*
 * Checks key(), additional_code(), sense_is_final and sense_text against hand-built sense buffers,
 * one table row per case. The rows cover ordinary fixed-format data, a response code with its top
 * bit set, data too short for the code, and a response code or count that allows no key.
 */
#include "scsi/sense.h"

#include <gtest/gtest.h>

namespace {

// The bytes not set stay zero, and the default count of 18 matches sense::kRequested.
sense_data sense_of(uint8_t response, uint8_t key, uint8_t code, uint8_t qualifier, uint32_t count = 18) {
  sense_data data;
  data.bytes[0] = response;
  data.bytes[2] = key;
  data.bytes[12] = code;
  data.bytes[13] = qualifier;
  data.count = count;
  return data;
}

// The key and codes are read only from fixed-format data (response code
// 0x70 and above); no medium, an incompatible one and a medium error end
// the wait for a drive.
TEST(Sense, KeysCodesAndTexts) {
  struct row {
    sense_data data;
    int key, code;
    bool final;
    const char* text;
  };
  // Response 0xF0 and key byte 0x22 show the masking, since they read as 0x70 and key 2. The
  // count-8 row keeps the key but loses the code, so it is not final. Count 0 hides even a valid
  // key.
  const row rows[] = {
      {sense_of(0x70, 0x02, 0x3A, 0x00), 2, 0x3A, true, "Sense Key: 0x2 Not Ready, ASC 0x3A ASCQ 0x00 (Medium not present)"},
      {sense_of(0xF0, 0x22, 0x30, 0x02), 2, 0x30, true,
       "Sense Key: 0x2 Not Ready, ASC 0x30 ASCQ 0x02 (Incompatible medium installed)"},
      {sense_of(0x71, 0x03, 0x11, 0x05), 3, 0x11, true, "Sense Key: 0x3 Medium Error, ASC 0x11 ASCQ 0x05 (L-EC uncorrectable error)"},
      {sense_of(0x70, 0x02, 0x04, 0x01), 2, 0x04, false,
       "Sense Key: 0x2 Not Ready, ASC 0x04 ASCQ 0x01 (Logical unit is in process of becoming ready)"},
      {sense_of(0x70, 0x06, 0x29, 0x00), 6, 0x29, false,
       "Sense Key: 0x6 Unit Attention, ASC 0x29 ASCQ 0x00 (Power on, reset, or bus device reset occurred)"},
      {sense_of(0x70, 0x05, 0x99, 0x01), 5, 0x99, false, "Sense Key: 0x5 Illegal Request, ASC 0x99 ASCQ 0x01"},
      {sense_of(0x70, 0x02, 0x3A, 0x00, 8), 2, -1, false, "Sense Key: 0x2 Not Ready"},
      {sense_of(0x00, 0x02, 0x3A, 0x00), -1, -1, false, "no sense data"},
      {sense_of(0x70, 0x02, 0x3A, 0x00, 0), -1, -1, false, "no sense data"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.data.key(), r.key) << r.text;
    EXPECT_EQ(r.data.additional_code(), r.code) << r.text;
    // The finality result depends only on the key and code read here, so the short row with key 2
    // and code -1 counts as not final.
    EXPECT_EQ(sense_is_final(r.data), r.final) << r.text;
    EXPECT_EQ(sense_text(r.data), r.text);
  }
}

}  // namespace
