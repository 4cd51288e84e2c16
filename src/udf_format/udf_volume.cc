/*
 * Builds the UDF bridge's volume-level sectors: the recognition sequence, the volume descriptor
 * sequence, the integrity sequence, the anchor and the file set. Each public fill_ function zeroes
 * its whole span of sectors. Private fillers then write one descriptor each through the put
 * helpers and close it with finish_tag. The sector numbers passed in become tag locations, while
 * pointers to other structures come from volume_values.
 */
#include "udf_format/udf_volume.h"

#include <cstdio>
#include <cstring>

#include "udf_format/udf_fields.h"
#include "udf_format/udf_layout.h"

namespace udf {

namespace {

// finish_tag runs last in every filler because the tag checksum, and the CRC over bytes 16 to
// length-1, are computed from bytes already written. A field written later would leave both stale.
// Sequence numbers run from 0 to 4 across the five descriptors that carry one.
void fill_primary(uint8_t* d, const volume_values& v, uint32_t location) {
  put32(d + pvd::kSequenceNumber, 0);
  put_dstring(d + pvd::kVolumeId, 32, v.volid.c_str(), v.set, v.gbk);
  put16(d + pvd::kVolumeSequence, 1);
  put16(d + pvd::kMaxVolumeSequence, 1);
  put16(d + pvd::kInterchangeLevel, 2);
  put16(d + pvd::kMaxInterchangeLevel, 2);
  put32(d + pvd::kCharsetList, 1);
  put32(d + pvd::kMaxCharsetList, 1);
  // Sixteen hex digits plus the NUL: 0x12AB34CD and 0xBEEF give 12AB34CD0000BEEF.
  char volset[17];
  std::snprintf(volset, sizeof volset, "%08X%08X", v.volset_time, v.volset_clock);
  put_dstring(d + pvd::kVolumeSetId, 128, volset, v.set, v.gbk);
  put_charspec(d + pvd::kDescriptorCharset);
  put_charspec(d + pvd::kExplanatoryCharset);
  put_timestamp(d + pvd::kRecordingTime, v.now);
  put_implementation_id(d + pvd::kImplementation);
  finish_tag(d, kTagPrimary, pvd::kSize, location);
}

void fill_implementation_use(uint8_t* d, const volume_values& v, uint32_t location) {
  put32(d + iuvd::kSequenceNumber, 1);
  put_lv_info_id(d + iuvd::kIdentifier);
  put_charspec(d + iuvd::kCharset);
  put_dstring(d + iuvd::kLogicalVolumeId, 128, v.volid.c_str(), v.set, v.gbk);
  put_implementation_id(d + iuvd::kImplementation);
  finish_tag(d, kTagImplementationUse, iuvd::kSize, location);
}

void fill_partition(uint8_t* d, const volume_values& v, uint32_t location) {
  put32(d + pd::kSequenceNumber, 2);
  put16(d + pd::kFlags, 1);
  put16(d + pd::kNumber, 0);
  put_nsr_id(d + pd::kContents);
  put32(d + pd::kAccessType, 1);
  put32(d + pd::kStart, v.partition_start);
  // A sector count, e.g. start 257 and end 400 give 143.
  put32(d + pd::kLength, v.partition_end - v.partition_start);
  put_implementation_id(d + pd::kImplementation);
  finish_tag(d, kTagPartition, pd::kSize, location);
}

void fill_logical_volume(uint8_t* d, const volume_values& v, uint32_t location) {
  put32(d + lvd::kSequenceNumber, 3);
  put_charspec(d + lvd::kCharset);
  put_dstring(d + lvd::kLogicalVolumeId, 128, v.volid.c_str(), v.set, v.gbk);
  put32(d + lvd::kBlockSize, kSectorSize);
  put_domain_id(d + lvd::kDomain);
  // Two sectors at block 0 of partition 0, where fill_file_set's tag locations place the file set;
  // the partition reference stays zero from the memset.
  put32(d + lvd::kFileSetLocation + long_ad::kLength, kFileSetSectors * kSectorSize);
  put32(d + lvd::kFileSetLocation + long_ad::kBlock, 0);
  put32(d + lvd::kMapTableLength, lvd::kMapSize);
  put32(d + lvd::kMapCount, 1);
  put_implementation_id(d + lvd::kImplementation);
  // An absolute sector, and the length covers both sectors fill_integrity_sequence writes.
  put32(d + lvd::kIntegrityLength, kIntegritySectors * kSectorSize);
  put32(d + lvd::kIntegrityLocation, v.integrity_seq_start);
  d[lvd::kMapType] = 1;
  d[lvd::kMapLength] = lvd::kMapSize;
  put16(d + lvd::kMapVolumeSequence, 1);
  put16(d + lvd::kMapPartition, 0);
  finish_tag(d, kTagLogicalVolume, lvd::kSize, location);
}

void fill_unallocated_space(uint8_t* d, uint32_t location) {
  put32(d + usd::kSequenceNumber, 4);
  put32(d + usd::kCount, 0);
  finish_tag(d, kTagUnallocatedSpace, usd::kSize, location);
}

void fill_terminating(uint8_t* d, uint32_t location) { finish_tag(d, kTagTerminating, td::kSize, location); }

}  // namespace

// index must be 0, 1 or 2, since it picks from kIds; only bytes 0 to 6 carry data.
void fill_recognition_sector(uint8_t* sector, int index) {
  static const char* const kIds[] = {"BEA01", "NSR02", "TEA01"};
  std::memset(sector, 0, kSectorSize);
  sector[vsd::kType] = 0;
  std::memcpy(sector + vsd::kIdentifier, kIds[index], 5);
  sector[vsd::kVersion] = 1;
}

// Descriptor i starts sector i and gets tag location first + i, and sectors 6 to 15 stay zero. The
// location lies outside the CRC, so sequences built at different values of first differ only in
// locations and checksums.
void fill_volume_sequence(uint8_t* s, const volume_values& v, uint32_t first) {
  std::memset(s, 0, kSequenceSectors * kSectorSize);
  fill_primary(s, v, first);
  fill_implementation_use(s + kSectorSize, v, first + 1);
  fill_partition(s + 2 * kSectorSize, v, first + 2);
  fill_logical_volume(s + 3 * kSectorSize, v, first + 3);
  fill_unallocated_space(s + 4 * kSectorSize, first + 4);
  fill_terminating(s + 5 * kSectorSize, first + 5);
}

void fill_integrity_sequence(uint8_t* s, const volume_values& v, uint32_t first) {
  std::memset(s, 0, kIntegritySectors * kSectorSize);
  put_timestamp(s + lvid::kRecordingTime, v.now);
  put32(s + lvid::kType, 1);  // close
  // Widened before adding, so 300 gives 301 and 0xFFFFFFFF does not wrap to 0.
  put64(s + lvid::kNextUniqueId, uint64_t(v.last_entry_sector) + 1);
  put32(s + lvid::kPartitionCount, 1);
  put32(s + lvid::kImplUseLength, lvid::kImplUseSize);
  put32(s + lvid::kFreeSpaceTable, 0);
  put32(s + lvid::kSizeTable, v.partition_end - v.partition_start);
  put_implementation_id(s + lvid::kImplementation);
  put32(s + lvid::kFileCount, v.file_count);
  put32(s + lvid::kDirCount, v.dir_count);
  put16(s + lvid::kMinReadRevision, kRevision);
  put16(s + lvid::kMinWriteRevision, kRevision);
  put16(s + lvid::kMaxWriteRevision, kRevision);
  finish_tag(s, kTagIntegrity, lvid::kSize, first);
  fill_terminating(s + kSectorSize, first + 1);
}

// Each extent spans all 16 sequence sectors, 32768 bytes; location is the anchor's own sector.
void fill_anchor(uint8_t* s, const volume_values& v, uint32_t location) {
  std::memset(s, 0, kSectorSize);
  put32(s + avdp::kMainLength, kSequenceSectors * kSectorSize);
  put32(s + avdp::kMainLocation, v.main_seq_start);
  put32(s + avdp::kReserveLength, kSequenceSectors * kSectorSize);
  put32(s + avdp::kReserveLocation, v.reserve_seq_start);
  finish_tag(s, kTagAnchor, avdp::kSize, location);
}

// Tag locations 0 and 1 are relative to the partition, matching the extent the logical volume
// descriptor records. The root ICB is one sector at partition block root_icb.
void fill_file_set(uint8_t* s, const volume_values& v) {
  std::memset(s, 0, kFileSetSectors * kSectorSize);
  put_timestamp(s + fsd::kRecordingTime, v.now);
  put16(s + fsd::kInterchangeLevel, 3);
  put16(s + fsd::kMaxInterchangeLevel, 3);
  put32(s + fsd::kCharsetList, 1);
  put32(s + fsd::kMaxCharsetList, 1);
  put_charspec(s + fsd::kLogicalVolumeCharset);
  put_dstring(s + fsd::kLogicalVolumeId, 128, v.volid.c_str(), v.set, v.gbk);
  put_charspec(s + fsd::kFileSetCharset);
  put_dstring(s + fsd::kFileSetId, 32, v.volid.c_str(), v.set, v.gbk);
  put32(s + fsd::kRootIcb + long_ad::kLength, kSectorSize);
  put32(s + fsd::kRootIcb + long_ad::kBlock, v.root_icb);
  put_domain_id(s + fsd::kDomain);
  finish_tag(s, kTagFileSet, fsd::kSize, 0);
  fill_terminating(s + kSectorSize, 1);
}

}  // namespace udf
