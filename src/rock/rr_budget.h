// The budget of a Rock Ridge area: how this program splits the System Use
// area of a directory record into the part that stays in the record and
// continuation parts. The entry layouts themselves are in the format layer
// (iso9660/susp_layout.h).
#pragma once

#include <cstdint>

#include "iso9660/susp_layout.h"

// How the area of one directory record is split into the part that stays in
// the record and continuation parts.
namespace rr_budget {
/// Counted as used in front of the record part: the 33-byte fixed record,
/// a 37-byte identifier and its padding byte.
inline constexpr uint32_t kRecordUsedBefore = 71;
inline constexpr uint32_t kRecordPartLimit = 248;
inline constexpr uint32_t kContinuationLimit = 2040;
/// Name bytes of one NM entry, bytes of one SL component record.
inline constexpr uint32_t kNameChunk = 248;
inline constexpr uint32_t kComponentChunk = 248;
// Room asked for before each entry; every value keeps a CE entry's bytes free.
inline constexpr uint32_t kRoomPX = rrip::px::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomPN = rrip::pn::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomTF = rrip::tf::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomRE = rrip::re::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomPL = rrip::pl::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomCL = rrip::cl::kLength + susp::ce::kLength;
inline constexpr uint32_t kRoomZF = zf::kLength + susp::ce::kLength;
/// An SL entry is only started with room for its header and a short record.
inline constexpr uint32_t kRoomSLStart = 48;
/// A ".", ".." or root component record.
inline constexpr uint32_t kRoomSpecialComponent = 2 + susp::ce::kLength;
/// A named component: its record header and a few bytes of text.
inline constexpr uint32_t kRoomComponent = 34;
/// Extra room asked for with the whole-field estimate of a link target.
inline constexpr uint32_t kRoomSLEstimate = 48;
/// An estimate above this size cannot fit into one SL entry.
inline constexpr uint32_t kSLEstimateWarn = 250;
}  // namespace rr_budget
