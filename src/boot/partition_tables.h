// Partition tables for images that boot from a disk as today's distribution
// images do: a GPT (primary in the system area, backup at the end of the
// image), an Apple partition map, MBR entries beyond the hybrid MBR, and
// partitions appended after the ISO 9660 data.
#pragma once

#include <cstdint>
#include <string>

#include "diag/fault.h"

/// A partition type as given: a byte (0xef, 239) or a GUID.
struct partition_type_text {
  bool is_guid = false;
  uint8_t byte = 0;
  std::string guid;  // the text, checked
};
/// Reads a partition type; false when it is neither a byte nor a GUID.
bool parse_partition_type(const std::string& text, partition_type_text* out);

/// Checks the partition options once all options are read (types, appended
/// files, combinations that cannot be laid out); the fault of the first
/// that fails.
maybe_fault check_partition_options();
/// Whether the partition tables stage writes the system area (in place of
/// the plain hybrid MBR).
bool partition_tables_wanted();
/// "Partition tables" in the system area.
void register_partition_table_stage();
/// "Appended partitions" and "GPT backup" after the end padding.
void register_partition_tail();
/// Where appended partition n lies once the tail is sized: its start sector
/// and its size in bytes. False when there is no such partition.
bool appended_partition_extent(int n, uint32_t* start, uint64_t* bytes);
