// File entries and file identifier descriptors: the two records of the UDF
// directory hierarchy. Leaf code over plain values; the tree walk that uses
// them is in udf_tree.
#pragma once

#include <cstdint>
#include <string>

namespace udf {

/// The largest extent one short allocation descriptor records: its length
/// field has 30 bits, kept a whole number of sectors.
inline constexpr uint64_t kMaxExtentBytes = (uint64_t(1) << 30) - 2048;
/// Allocation descriptors that fit a file entry's sector.
inline constexpr uint32_t kMaxAllocationDescriptors = (2048 - 176) / 8;
/// The largest file a file entry can describe in one sector.
inline constexpr uint64_t kMaxFileBytes = kMaxAllocationDescriptors * kMaxExtentBytes;

struct file_entry_values {
  bool directory = false;
  uint64_t length = 0;
  /// First sector of the data, relative to the partition. Data of 2^30
  /// bytes or more is one contiguous run described by several descriptors.
  uint32_t position = 0;
  uint32_t link_count = 1;
  /// The 7-byte directory-record date of the entry.
  const uint8_t* date7 = nullptr;
  uint32_t unique_id = 0;
  /// The entry's own sector, relative to the partition.
  uint32_t location = 0;
};

/// Allocation descriptors a file of `length` bytes needs (at least 1).
uint32_t allocation_descriptor_count(uint64_t length);
/// Fills a zero-filled 2048-byte sector with the file entry; returns the
/// descriptor's length (176 + 8 per allocation descriptor).
uint32_t fill_file_entry(uint8_t* sector, const file_entry_values& v);

/// Bytes of a file identifier descriptor whose identifier takes
/// identifier_bytes (the CS0 form without a length byte).
inline uint32_t fid_length(size_t identifier_bytes) { return uint32_t(38 + identifier_bytes + 3) & ~3u; }

struct fid_values {
  /// 0 for a file, fid::kDirectory, or fid::kDirectory | fid::kParent.
  uint8_t characteristics = 0;
  std::string identifier;  // CS0 form; empty for the parent entry
  uint32_t icb = 0;        // the target's file entry, relative
  uint32_t unique_id = 0;
  uint32_t location = 0;   // sector where the descriptor begins, relative
};

/// Writes the descriptor at out (fid_length bytes, zero-filled by the
/// caller) and returns its length.
uint32_t fill_fid(uint8_t* out, const fid_values& v);

}  // namespace udf
