/*
 * Block addresses in stored directories and path tables are mapped to the view's addresses.
 * sector_rebase sends sectors in a moved region to the copy, then subtracts the base.
 * rebase_directory walks the records, then their System Use areas and any continuation parts those
 * lead to, rewriting every extent it finds. rebase_path_table rewrites each record's extent in one
 * byte order.
 */
#include "iso9660/sector_rebase.h"

#include <set>

#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "iso9660/path_table.h"
#include "iso9660/susp_walk.h"

namespace {

constexpr uint32_t kSector = 2048;

// Reads the little-endian half and writes the mapped value to both halves.
void map_both32(uint8_t* field, const sector_rebase& map) { put_both32(field, map(get_le32(field))); }

struct susp_piece {
  uint32_t at = 0;
  uint32_t size = 0;
};

}  // namespace

uint32_t sector_rebase::operator()(uint32_t sector) const {
  for (const moved_region& region : moved_) {
    // Testing sector - from < sectors avoids overflowing from + sectors. The first matching region
    // wins: with {100, 5, 40} and base 16, sector 104 maps to 44 and then to 28, while 105 maps to
    // 89.
    if (sector >= region.from && sector - region.from < region.sectors) {
      sector = region.to + (sector - region.from);
      break;
    }
  }
  return sector >= base_ ? sector - base_ : 0;
}

void rebase_directory(std::vector<uint8_t>& bytes, uint32_t record_bytes, uint32_t first_sector,
                      const sector_rebase& map) {
  if (record_bytes > bytes.size()) record_bytes = uint32_t(bytes.size());
  std::vector<susp_piece> pending;
  // The System Use areas of the records first, then the continuation parts
  // they lead to (which may lead to more).
  uint32_t p = 0;
  while (p < record_bytes) {
    uint32_t length = bytes[p + dr::kLength];
    if (length == 0) {  // the rest of the sector is padding
      // Jumps to the next sector boundary, so offset 300 becomes 2048.
      p = (p / kSector + 1) * kSector;
      continue;
    }
    // A length below the fixed part, or one running past the records, ends the walk rather than
    // reading outside them.
    if (length < uint32_t(dr::kFixedSize) || length > record_bytes - p) break;
    uint8_t* record = bytes.data() + p;
    map_both32(record + dr::kExtent, map);
    uint32_t su = dr::system_use_start(record[dr::kNameLength]);
    // Only records with bytes past the identifier and its pad have a System Use area to walk.
    if (su < length) pending.push_back({p + su, length - su});
    p += length;
  }
  std::set<uint32_t> seen;
  while (!pending.empty()) {
    susp_piece piece = pending.back();
    pending.pop_back();
    walk_susp_area(bytes.data() + piece.at, piece.size, [&](uint8_t* entry, uint32_t length, uint32_t) {
      if (susp_is(entry, "CE") && length >= uint32_t(susp::ce::kLength)) {
        uint32_t extent = get_le32(entry + susp::ce::kExtent);
        // The offset within `bytes` is worked out from the unmapped extent, before map_both32
        // overwrites it; in the test, (102 - 100) * 2048 + 100 = 4196.
        uint64_t at = (uint64_t(extent) - first_sector) * kSector + get_le32(entry + susp::ce::kOffset);
        uint64_t size = get_le32(entry + susp::ce::kContinuationLength);
        map_both32(entry + susp::ce::kExtent, map);
        // Only a part in this directory's own continuation area is read.
        if (extent >= first_sector && at >= record_bytes && at + size <= bytes.size() &&
            seen.insert(uint32_t(at)).second) {
          pending.push_back({uint32_t(at), uint32_t(size)});
        }
      } else if (susp_is(entry, "CL") && length >= uint32_t(rrip::cl::kLength)) {
        map_both32(entry + rrip::cl::kExtent, map);
      } else if (susp_is(entry, "PL") && length >= uint32_t(rrip::pl::kLength)) {
        map_both32(entry + rrip::pl::kExtent, map);
      }
      return true;
    });
  }
}

void rebase_path_table(std::vector<uint8_t>& table, uint32_t bytes, bool big_endian,
                       const sector_rebase& map) {
  if (bytes > table.size()) bytes = uint32_t(table.size());
  uint32_t p = 0;
  // The walk stops once fewer than 8 bytes remain, since a record's fixed part would not fit.
  while (p < bytes && bytes - p >= uint32_t(pt::kFixedSize)) {
    uint32_t name_length = table[p + pt::kNameLength];
    if (name_length == 0) break;
    uint8_t* extent = table.data() + p + pt::kExtent;
    if (big_endian) {
      put_be32(extent, map(get_be32(extent)));
    } else {
      put_le32(extent, map(get_le32(extent)));
    }
    p += path_table_record_length(name_length);
  }
}
