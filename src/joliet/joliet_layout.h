// Joliet on-disc structures. Directory records use the ISO 9660 layout of
// tree.h (ECMA-119 9.1) with a UCS-2 identifier and no system use area; the
// path table record is ECMA-119 9.4; the supplementary volume descriptor is
// ECMA-119 8.5, laid out like the primary one (pvd:: in writer/descriptors.h)
// with the Joliet escape sequence in its escape-sequences field.
#pragma once

#include <cstdint>

#include "iso9660/volume_descriptor.h"

namespace joliet {

// Directory record: "." and ".." have a one-byte identifier (0x00, 0x01);
// every other record is 33 fixed bytes, an even UCS-2 name and one pad byte.
inline constexpr int kDotRecordLength = 34;
inline constexpr uint8_t kDotIdentifier = 0x00;
inline constexpr uint8_t kDotDotIdentifier = 0x01;
/// Longest identifier built: 255 UCS-2 characters (the UDF bridge orders
/// its names with the Joliet rules and allows that many; with Joliet on it
/// is 103 at most, a record of 34 + 206 bytes).
inline constexpr uint32_t kMaxNameBytes = 2 * 255;
/// Room for the record built with the longest identifier and the pad byte.
inline constexpr int kRecordBufferSize = 33 + kMaxNameBytes + 1;

// Supplementary volume descriptor (ECMA-119 8.5): type and the escape
// sequence announcing UCS-2 (Joliet: "%/@" level 1, "%/C" level 2, "%/E" level 3).
inline constexpr uint8_t kSvdType = 2;
inline constexpr int kEscapeSequenceLength = 4;  // the three characters and a zero byte

// Field widths of the descriptor texts converted to UCS-2.
inline constexpr int kShortIdWidth = pvd::kShortIdWidth;
inline constexpr int kLongIdWidth = pvd::kLongIdWidth;
inline constexpr int kFileIdWidth = pvd::kFileIdWidth;

}  // namespace joliet
