// Emulation choice and the checks on a hard-disk boot image's master boot
// record: pure decisions on numbers and bytes; the caller prints.
#pragma once

#include <cstdint>

/// What a boot image becomes in its catalog entry.
struct emulation_choice {
  bool allowed = true;       // false: the load count fits no floppy size
  uint8_t media = 0;         // catalog media type
  uint32_t sector_count = 0;  // 512-byte units the firmware loads
  const char* message = "";  // the line printed after the size line
};

/// The load count: the given one, else four 512-byte units per 2048-byte
/// sector the image occupies.
uint32_t boot_load_count(uint32_t load_size, uint64_t image_bytes);
/// Hard disk, no emulation, or a floppy chosen by the load count.
emulation_choice choose_emulation(bool hard_disk, bool no_emulation, uint32_t load_count);

/// The findings on a hard-disk image's first 512 bytes.
struct mbr_findings {
  enum status_t { ok, no_partitions, multiple_partitions } status = ok;
  bool boot_sector = true;   // 0x55 0xAA at the end
  uint8_t system_type = 0;   // type of the one partition in use
  // Warnings about the partition in use (the first one, when there are several).
  bool not_active = false;
  bool not_at_011 = false;
  bool geometry_differs = false;
  uint32_t geometry = 0;  // (cylinders + 1) x (heads + 1) x sectors of its end
};

/// Examines the partition table of mbr (512 bytes); bootable entries want
/// their partition active; the geometry is compared with the load count.
mbr_findings check_hard_disk_mbr(const uint8_t* mbr, bool bootable, uint32_t load_count);
