// The GUID partition table: GUIDs in their on-disc byte order, the entry
// array and the two headers, each with its CRC32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iso9660/byte_sink.h"

struct guid {
  uint8_t bytes[16] = {};
  bool operator==(const guid&) const = default;
};

/// Reads "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (either case) into the
/// on-disc order: the first three groups little-endian, the rest as written.
/// 32 hex digits without hyphens ("28732ac11ff8d211ba4b00a0c93ec93b") are
/// the bytes in on-disc order.
bool parse_guid(const std::string& text, guid* out);
/// The text form of a GUID, upper case.
std::string guid_text(const guid& value);
/// A GUID made from a seed text and an index (SHA-256 of both), marked as an
/// RFC 9562 version 8 GUID: the same seed gives the same GUIDs.
guid derived_guid(const std::string& seed, uint32_t index);

struct gpt_partition {
  uint32_t slot = 0;  // 0-based entry in the array
  guid type;
  guid unique;
  uint64_t first_lba = 0;
  uint64_t last_lba = 0;  // inclusive
  uint64_t attributes = 0;
  std::string name;  // ASCII, at most 36 characters
};

struct gpt_plan {
  guid disk;
  uint64_t total_blocks = 0;  // 512-byte blocks of the whole image
  uint64_t entries_lba = 2;   // primary entry array
  std::vector<gpt_partition> partitions;
};

/// Blocks the backup (entries and header) takes at the end of the disk.
inline constexpr uint64_t kGptBackupBlocks = 33;
uint64_t gpt_first_usable(const gpt_plan& plan);
uint64_t gpt_last_usable(const gpt_plan& plan);
uint64_t gpt_backup_header_lba(const gpt_plan& plan);
uint64_t gpt_backup_entries_lba(const gpt_plan& plan);

/// The entry array, 128 entries of 128 bytes.
void emit_gpt_entries(const gpt_plan& plan, byte_sink& sink);
/// CRC32 of the entry array.
uint32_t gpt_entries_crc(const gpt_plan& plan);
/// One 512-byte header block: the primary (at LBA 1) or the backup (at the
/// last LBA), with both CRC32 values.
void emit_gpt_header(const gpt_plan& plan, bool backup, byte_sink& sink);
/// The backup at the end of the image: zero blocks from the sink's start
/// block (an LBA) up to the backup entries, the entries, the header.
void emit_gpt_backup(const gpt_plan& plan, uint64_t start_lba, byte_sink& sink);
