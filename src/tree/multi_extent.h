// Files of 4 GiB and more in the ISO 9660 and Joliet trees: several
// directory records for one file (ECMA-119 9.1.6), one after another in the
// directory, each for a piece of one contiguous run of sectors; every record
// but the last carries the multi-extent flag. Smaller files keep their one
// record, so images without such files are unchanged.
#pragma once

#include <cstdint>

#include "tree/tree.h"
#include "iso9660/bytes.h"

namespace multi_extent {

/// The largest data length one record holds.
inline constexpr uint64_t kOneRecordBytes = 0xFFFFFFFF;
/// The piece each record but the last describes: the largest whole number
/// of sectors below 4 GiB.
inline constexpr uint64_t kPieceBytes = 0xFFFFF800;
inline constexpr uint8_t kFlagMultiExtent = 0x80;

/// Records the entry takes in a directory (1 for everything below 4 GiB).
inline uint32_t record_count(const image_entry* entry) {
  if (entry->is_dir() || entry->data_size <= kOneRecordBytes) return 1;
  return uint32_t((entry->data_size + kPieceBytes - 1) / kPieceBytes);
}

/// Turns a copy of the entry's record into the record of piece `index`:
/// extent, data length and the multi-extent flag.
inline void set_piece(uint8_t* record, const image_entry* entry, uint32_t index) {
  uint32_t count = record_count(entry);
  if (count == 1) return;
  uint32_t first = get_le32(entry->iso_record + dr::kExtent);
  uint64_t done = uint64_t(index) * kPieceBytes;
  uint64_t left = entry->data_size - done;
  put_both32(record + dr::kExtent, first + uint32_t(done / 2048));
  put_both32(record + dr::kDataLength, uint32_t(left < kPieceBytes ? left : kPieceBytes));
  if (index + 1 < count) {
    record[dr::kFlags] |= kFlagMultiExtent;
  } else {
    record[dr::kFlags] &= uint8_t(~kFlagMultiExtent);
  }
}

}  // namespace multi_extent
