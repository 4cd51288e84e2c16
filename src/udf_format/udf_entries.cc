/*
 * Encodes the two records of the UDF directory hierarchy into buffers the caller has zeroed. File
 * entries split the data length across allocation descriptors of at most kMaxExtentBytes each, all
 * describing one contiguous run. File identifier descriptors point at a target's file entry. Each
 * filler sets its fields and calls finish_tag last, because the tag's CRC and checksum cover bytes
 * already written.
 */
#include "udf_format/udf_entries.h"

#include <cstring>

#include "udf_format/udf_fields.h"
#include "udf_format/udf_layout.h"

namespace udf {

uint32_t allocation_descriptor_count(uint64_t length) {
  // An empty file still gets one descriptor, with length 0.
  if (length == 0) return 1;
  // This is a ceiling division. For example, kMaxExtentBytes + 1 bytes need 2 descriptors.
  return uint32_t((length + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

uint32_t fill_file_entry(uint8_t* d, const file_entry_values& v) {
  put32(d + fe::kPriorEntries, 0);
  put16(d + fe::kStrategyType, 4);
  put16(d + fe::kStrategyParameter, 0);
  put16(d + fe::kMaxEntries, 1);
  d[fe::kFileType] = v.directory ? fe::kTypeDirectory : fe::kTypeFile;
  put16(d + fe::kIcbFlags, fe::kFlags);
  put32(d + fe::kUid, 0xFFFFFFFF);
  put32(d + fe::kGid, 0xFFFFFFFF);
  put32(d + fe::kPermissions, fe::kPermissionsReadOnly);
  put16(d + fe::kLinkCount, v.link_count);
  put64(d + fe::kInformationLength, v.length);
  // Rounded up to whole sectors, so 40 bytes record 1 block.
  put64(d + fe::kBlocksRecorded, (v.length + kSectorSize - 1) / kSectorSize);
  put_timestamp(d + fe::kAccessTime, v.date7);
  put_timestamp(d + fe::kModificationTime, v.date7);
  put_timestamp(d + fe::kAttributeTime, v.date7);
  put32(d + fe::kCheckpoint, 1);
  put_implementation_id(d + fe::kImplementation);
  put64(d + fe::kUniqueId, v.unique_id);
  put32(d + fe::kExtendedAttrLength, 0);
  uint32_t count = allocation_descriptor_count(v.length);
  put32(d + fe::kAllocationLength, count * short_ad::kSize);
  uint64_t left = v.length;
  uint32_t position = v.position;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t* ad = d + fe::kAllocation + i * short_ad::kSize;
    uint64_t piece = left < kMaxExtentBytes ? left : kMaxExtentBytes;
    put32(ad + short_ad::kLength, uint32_t(piece));
    put32(ad + short_ad::kPosition, position);
    left -= piece;
    // Every piece but the last is a whole number of sectors, so the next piece starts right after
    // it.
    position += uint32_t(piece / kSectorSize);
  }
  // The allocation descriptors start at byte 176; one descriptor gives 184.
  uint32_t length = fe::kAllocation + count * short_ad::kSize;
  finish_tag(d, kTagFileEntry, length, v.location);
  return length;
}

uint32_t fill_fid(uint8_t* d, const fid_values& v) {
  uint32_t length = fid_length(v.identifier.size());
  put16(d + fid::kVersion, 1);
  d[fid::kCharacteristics] = v.characteristics;
  d[fid::kIdentifierLength] = uint8_t(v.identifier.size());
  // The target's file entry takes one sector.
  put32(d + fid::kIcb + long_ad::kLength, kSectorSize);
  put32(d + fid::kIcb + long_ad::kBlock, v.icb);
  put16(d + fid::kIcb + long_ad::kPartition, 0);
  put32(d + fid::kUniqueId, v.unique_id);
  put16(d + fid::kImplUseLength, 0);
  std::memcpy(d + fid::kIdentifier, v.identifier.data(), v.identifier.size());
  // The tag is finished last so that its CRC covers the fields above.
  finish_tag(d, kTagFileIdentifier, length, v.location);
  return length;
}

}  // namespace udf
