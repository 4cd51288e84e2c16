/*
 * Checks how multi_extent splits large files into records, using entries whose extent is sector
 * 100. Each piece's extent advances by full / 2048 sectors, both byte orders of extent and data
 * length agree, and every piece but the last carries the multi-extent flag.
 */
#include "tree/multi_extent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct piece {
  uint32_t extent;
  uint32_t length;
  bool more;
};

TEST(MultiExtentTest, PiecesOfOneContiguousRun) {
  struct row {
    uint64_t size;
    std::vector<piece> pieces;
  };
  // full is 0xFFFFF800 = 4294965248 bytes, so step is 2097151 sectors per piece.
  const uint32_t full = 0xFFFFF800;
  const uint32_t step = full / 2048;
  // Worked rows: 2^32 bytes leave 2^32 - 4294965248 = 2048 bytes for the second piece; (9 << 29) +
  // 1234 leaves 536872960 + 1234; exactly three full pieces give three records, the last without
  // the flag.
  const row rows[] = {
      {0, {{100, 0, false}}},
      {0xFFFFFFFF, {{100, 0xFFFFFFFF, false}}},  // the largest file of one record
      {uint64_t(1) << 32, {{100, full, true}, {100 + step, 2048, false}}},
      {(uint64_t(9) << 29) + 1234, {{100, full, true}, {100 + step, (1u << 29) + 2048 + 1234, false}}},
      {3 * uint64_t(full), {{100, full, true}, {100 + step, full, true}, {100 + 2 * step, full, false}}},
  };
  for (const row& r : rows) {
    image_entry entry;
    entry.data_size = r.size;
    put_both32(entry.iso_record + dr::kExtent, 100);
    // The starting record holds at most what one record can: 0xFFFFFFFF.
    put_both32(entry.iso_record + dr::kDataLength, uint32_t(std::min<uint64_t>(r.size, 0xFFFFFFFF)));
    ASSERT_EQ(multi_extent::record_count(&entry), r.pieces.size()) << r.size;
    for (uint32_t i = 0; i < r.pieces.size(); i++) {
      uint8_t record[sizeof entry.iso_record];
      std::memcpy(record, entry.iso_record, sizeof record);
      multi_extent::set_piece(record, &entry, i);
      EXPECT_EQ(get_le32(record + dr::kExtent), r.pieces[i].extent) << r.size << " piece " << i;
      EXPECT_EQ(get_be32(record + dr::kExtent + 4), r.pieces[i].extent);
      EXPECT_EQ(get_le32(record + dr::kDataLength), r.pieces[i].length) << r.size << " piece " << i;
      EXPECT_EQ(get_be32(record + dr::kDataLength + 4), r.pieces[i].length);
      EXPECT_EQ((record[dr::kFlags] & 0x80) != 0, r.pieces[i].more) << r.size << " piece " << i;
    }
  }
}

// A record flagged as a directory keeps one record even at 8 GiB.
TEST(MultiExtentTest, DirectoriesKeepOneRecord) {
  image_entry entry;
  entry.iso_record[dr::kFlags] = dr::kFlagDirectory;
  entry.data_size = uint64_t(1) << 33;
  EXPECT_EQ(multi_extent::record_count(&entry), 1u);
}

}  // namespace
