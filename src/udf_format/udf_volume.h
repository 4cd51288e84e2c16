// The volume-level descriptors of the UDF bridge: the two volume descriptor
// sequences, the integrity sequence, the anchors and the file set. Each
// fill_ function builds whole zero-filled sectors from the values it is
// handed, so the layout stages only decide where they go.
#pragma once

#include <cstdint>
#include <string>

struct charset;

namespace udf {

/// Everything the volume-level descriptors record. Sectors are absolute
/// unless named relative.
struct volume_values {
  std::string volid = "CDROM";
  const charset* set = nullptr;
  bool gbk = false;
  /// Recording date of the descriptors, as a 7-byte directory-record date.
  uint8_t now[7] = {};
  /// Volume set identifier: the time and the processor clock.
  uint32_t volset_time = 0;
  uint32_t volset_clock = 0;
  uint32_t main_seq_start = 0;
  uint32_t reserve_seq_start = 0;
  uint32_t integrity_seq_start = 0;
  uint32_t partition_start = 0;
  uint32_t partition_end = 0;
  uint32_t last_entry_sector = 0;
  uint32_t file_count = 0;
  uint32_t dir_count = 0;
  /// The root directory's file entry, relative to the partition.
  uint32_t root_icb = 0;
};

inline constexpr uint32_t kRecognitionSectors = 3;
inline constexpr uint32_t kSequenceSectors = 16;
inline constexpr uint32_t kIntegritySectors = 2;
inline constexpr uint32_t kFileSetSectors = 2;

/// Sector `index` (0 to 2) of the recognition sequence: "BEA01", "NSR02", "TEA01".
void fill_recognition_sector(uint8_t* sector, int index);
/// The 16 sectors of a volume descriptor sequence starting at sector `first`.
void fill_volume_sequence(uint8_t* sectors, const volume_values& v, uint32_t first);
/// The 2 sectors of the integrity sequence starting at sector `first`.
void fill_integrity_sequence(uint8_t* sectors, const volume_values& v, uint32_t first);
/// One anchor volume descriptor pointer written at sector `location`.
void fill_anchor(uint8_t* sector, const volume_values& v, uint32_t location);
/// The 2 sectors of the file set (tag locations 0 and 1 of the partition).
void fill_file_set(uint8_t* sectors, const volume_values& v);

}  // namespace udf
