// How directory records and continuation-area parts are placed in their
// sectors (ECMA-119 6.8.1.1: a record stays within one logical sector; SUSP
// 5.1: a continuation area is addressed by sector and offset). The size step
// and the write step of every directory, ISO 9660 and Joliet, place through
// these, so they agree on every offset.
#pragma once

#include <cstdint>

#include "iso9660/byte_sink.h"

namespace placement {
/// The logical sector of an image.
inline constexpr uint32_t kSectorBytes = 2048;
}  // namespace placement

/// Whether a piece of length bytes, starting at used, moves to the next
/// sector: it does when it would reach the end of the current one. A piece
/// that would end exactly at the boundary moves too, leaving the last bytes
/// of the sector zero; every image this program makes has been laid out that
/// way, and keeping it keeps them byte for byte.
inline bool moves_to_next_sector(uint32_t used, uint32_t length) {
  return used % placement::kSectorBytes + length >= placement::kSectorBytes;
}

/// Appends one directory record of length bytes by the rule above; returns
/// the offset where it starts. A counting sink takes a null record.
uint32_t put_directory_record(byte_sink& sink, const uint8_t* record, uint32_t length);

/// Reserves one part of a continuation area, length bytes, by the same rule,
/// then a pad byte when the part ends at an odd offset (the next part starts
/// even); returns the offset of the part. The caller fills it once the part's
/// own continuation entry is set.
uint32_t reserve_continuation_part(byte_sink& sink, uint32_t length);
