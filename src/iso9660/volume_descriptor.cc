/*
 * Fills the root directory record and path table fields shared by primary and supplementary
 * descriptors, at the pvd offsets, with both-byte-order numbers except where one table fixes the
 * order.
 */
#include "iso9660/volume_descriptor.h"

#include <cstring>

#include "iso9660/bytes.h"
#include "iso9660/date.h"

void put_root_record(uint8_t* descriptor, uint32_t extent, uint32_t data_length, time_t when,
                     uint32_t volume_sequence, uint8_t identifier) {
  uint8_t* r = descriptor + pvd::kRootRecord;
  // Zeroing first leaves every record field not set below at zero.
  std::memset(r, 0, pvd::kRootRecordSize);
  r[dr::kLength] = pvd::kRootRecordSize;
  put_both32(r + dr::kExtent, extent);
  put_both32(r + dr::kDataLength, data_length);
  format_date7(r + dr::kDate, when);
  r[dr::kFlags] = dr::kFlagDirectory;
  put_both16(r + dr::kVolumeSequence, volume_sequence);
  r[dr::kNameLength] = 1;
  r[dr::kName] = identifier;
}

void put_path_table_fields(uint8_t* descriptor, uint32_t bytes, uint32_t l_sector, uint32_t m_sector) {
  put_both32(descriptor + pvd::kPathTableSize, bytes);
  // The L table location is little-endian only and the M location big-endian only; a zero optional
  // location records no optional table.
  put_le32(descriptor + pvd::kLPathTable, l_sector);
  put_le32(descriptor + pvd::kOptionalLPathTable, 0);
  put_be32(descriptor + pvd::kMPathTable, m_sector);
  put_be32(descriptor + pvd::kOptionalMPathTable, 0);
}
