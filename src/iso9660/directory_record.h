// ISO 9660 directory record (ECMA-119 9.1), byte offsets. The same layout
// serves the ISO 9660 and the Joliet trees and the root record of the volume
// descriptors.
#pragma once

#include <cstdint>

namespace dr {
inline constexpr int kLength = 0;           // 1 byte: the whole record
inline constexpr int kExtAttrLength = 1;    // 1 byte
inline constexpr int kExtent = 2;           // 8 bytes, both byte orders
inline constexpr int kDataLength = 10;      // 8 bytes, both byte orders
inline constexpr int kDate = 18;            // 7 bytes (9.1.5)
inline constexpr int kFlags = 25;           // 1 byte
inline constexpr int kFileUnitSize = 26;    // 1 byte
inline constexpr int kInterleave = 27;      // 1 byte
inline constexpr int kVolumeSequence = 28;  // 4 bytes, 16-bit both byte orders
inline constexpr int kNameLength = 32;      // 1 byte
inline constexpr int kName = 33;            // identifier, then a pad byte to even length, then system use
inline constexpr int kFixedSize = 33;
/// Longest identifier: 37 characters, ";" and 5 version digits, plus the
/// in-memory terminating zero and one spare byte.
inline constexpr int kMaxName = 45;
/// The record of a root directory in a volume descriptor: one-byte identifier.
inline constexpr int kRootRecordSize = 34;

inline constexpr uint8_t kFlagExistence = 0x01;  // the "hidden" attribute
inline constexpr uint8_t kFlagDirectory = 0x02;
inline constexpr uint8_t kFlagAssociated = 0x04;
inline constexpr uint8_t kFlagMultiExtent = 0x80;

// The fields follow each other without gaps and fill the fixed part.
static_assert(kExtAttrLength == kLength + 1 && kExtent == kExtAttrLength + 1);
static_assert(kDataLength == kExtent + 8 && kDate == kDataLength + 8 && kFlags == kDate + 7);
static_assert(kFileUnitSize == kFlags + 1 && kInterleave == kFileUnitSize + 1);
static_assert(kVolumeSequence == kInterleave + 1 && kNameLength == kVolumeSequence + 4);
static_assert(kName == kNameLength + 1 && kFixedSize == kName);
static_assert(kRootRecordSize == kFixedSize + 1);

/// Where the System Use area of a record begins: after the identifier and,
/// when the identifier has an even length, its pad byte (9.1.12, 9.1.13).
/// The one place this offset is computed, for reading and for tests.
inline constexpr uint32_t system_use_start(uint32_t name_length) {
  return uint32_t(kName) + name_length + ((name_length & 1) == 0 ? 1 : 0);
}
}  // namespace dr
