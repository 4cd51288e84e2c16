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
/// Longest record: 33 fixed bytes, 103 UCS-2 characters of "-joliet-long",
/// the pad byte, rounded up with room to spare.
inline constexpr int kMaxRecordLength = 256;

// Supplementary volume descriptor (ECMA-119 8.5): type and the escape
// sequence announcing UCS-2 (Joliet: "%/@" level 1, "%/C" level 2, "%/E" level 3).
inline constexpr uint8_t kSvdType = 2;
inline constexpr int kEscapeSequenceLength = 4;  // the three characters and a zero byte

// Field widths of the descriptor texts converted to UCS-2.
inline constexpr int kShortIdWidth = pvd::kShortIdWidth;
inline constexpr int kLongIdWidth = pvd::kLongIdWidth;
inline constexpr int kFileIdWidth = pvd::kFileIdWidth;

}  // namespace joliet
