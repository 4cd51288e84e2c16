/*
 * Reads the sense key, additional code and qualifier from a sense_data buffer. It decides from
 * them whether a drive's failure is final and builds message text. Each accessor first checks for
 * fixed-format data with enough bytes and returns -1 otherwise. sense_is_final and sense_text use
 * only those accessors. sense_text names the key from a 16-entry table and appends the text of the
 * first matching kCodes entry.
 */
#include "scsi/sense.h"

#include <cstdio>

namespace {

// key() masks the key to four bits, so any key it returns indexes this table.
const char* const kKeyNames[16] = {"No Sense",        "Recovered Error", "Not Ready",     "Medium Error",
                                   "Hardware Error",  "Illegal Request", "Unit Attention", "Data Protect",
                                   "Blank Check",     "Vendor Specific", "Copy Aborted",  "Aborted Command",
                                   "Equal",           "Volume Overflow", "Miscompare",    "Reserved"};

struct code_text {
  uint8_t code;
  // A qualifier of -1 matches any qualifier for the code.
  int qualifier;  // -1: any
  const char* text;
};

// Additional sense codes a CD drive gives while being opened and read (SPC
// annex of additional sense codes).
const code_text kCodes[] = {
    {0x04, 0x00, "Logical unit not ready, cause not reportable"},
    {0x04, 0x01, "Logical unit is in process of becoming ready"},
    {0x04, -1, "Logical unit not ready"},
    {0x11, 0x00, "Unrecovered read error"},
    {0x11, 0x05, "L-EC uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x11, -1, "Unrecovered read error"},
    {0x20, 0x00, "Invalid command operation code"},
    {0x21, 0x00, "Logical block address out of range"},
    {0x24, 0x00, "Invalid field in CDB"},
    {0x25, 0x00, "Logical unit not supported"},
    {0x28, 0x00, "Not ready to ready change, medium may have changed"},
    {0x29, -1, "Power on, reset, or bus device reset occurred"},
    {0x30, -1, "Incompatible medium installed"},
    {0x3A, -1, "Medium not present"},
    {0x64, 0x00, "Illegal mode for this track"},
};

// count must exceed 2 for the key byte to exist, and the low seven bits of byte 0 must be at least
// 0x70. Byte 0xF0 masks to 0x70 and passes, while 0x00 fails.
bool fixed_format(const sense_data& data) {
  return data.count > uint32_t(sense::kKey) && (data.bytes[sense::kResponseCode] & 0x7F) >= 0x70;
}

}  // namespace

// Only the low four bits are the key, so byte 0x22 gives key 2.
int sense_data::key() const { return fixed_format(*this) ? bytes[sense::kKey] & 0x0F : -1; }

int sense_data::additional_code() const {
  // The code needs more than 12 bytes. With count 8 the key is readable but this returns -1.
  return fixed_format(*this) && count > uint32_t(sense::kAdditionalCode) ? bytes[sense::kAdditionalCode] : -1;
}

int sense_data::qualifier() const {
  return fixed_format(*this) && count > uint32_t(sense::kQualifier) ? bytes[sense::kQualifier] : -1;
}

bool sense_is_final(const sense_data& data) {
  int key = data.key(), code = data.additional_code();
  // A medium error is final whatever its additional code.
  if (key == sense::kMediumError) return true;
  return key == sense::kNotReady && (code == sense::kNoMedium || code == sense::kIncompatibleMedium);
}

std::string sense_text(const sense_data& data) {
  int key = data.key();
  if (key < 0) return "no sense data";
  char text[160];
  std::snprintf(text, sizeof text, "Sense Key: 0x%X %s", unsigned(key), kKeyNames[key]);
  std::string out = text;
  int code = data.additional_code();
  if (code < 0) return out;
  int qualifier = data.qualifier();
  // A missing qualifier is printed as 0x00.
  std::snprintf(text, sizeof text, ", ASC 0x%02X ASCQ 0x%02X", unsigned(code), unsigned(qualifier < 0 ? 0 : qualifier));
  out += text;
  // The first match wins, so entries with a specific qualifier come before the -1 entry for the
  // same code. ASC 0x11 ASCQ 0x05 gives the L-EC text, while ASCQ 0x07 falls through to
  // "Unrecovered read error".
  for (const code_text& known : kCodes) {
    if (known.code == code && (known.qualifier < 0 || known.qualifier == qualifier)) {
      out += std::string(" (") + known.text + ")";
      break;
    }
  }
  return out;
}
