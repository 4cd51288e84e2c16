/*
 * Turns a boot image's size and flags into its catalog emulation, and inspects the master boot
 * record of a hard-disk image, returning plain values that the caller prints. The count from
 * boot_load_count goes to choose_emulation, and for a hard disk the same count is the size that
 * check_hard_disk_mbr compares the partition geometry with.
 */
#include "boot/emulation.h"

#include "boot/boot_layout.h"
#include "iso9660/bytes.h"

namespace {

// Floppy sizes in 512-byte units.
constexpr uint32_t kFloppy1200 = 2400;
constexpr uint32_t kFloppy1440 = 2880;
constexpr uint32_t kFloppy2880 = 5760;

}  // namespace

uint32_t boot_load_count(uint32_t load_size, uint64_t image_bytes) {
  if (load_size != 0) return load_size;
  // Rounds up to whole 2048-byte sectors at four 512-byte units each: 5000 bytes is 3 sectors, a
  // count of 12, and 1474560 bytes gives 2880, the 1440 kB floppy.
  return uint32_t((image_bytes + 2047) / 2048 * 4);
}

emulation_choice choose_emulation(bool hard_disk, bool no_emulation, uint32_t load_count) {
  emulation_choice choice;
  // The order sets precedence: hard disk wins over no emulation, and a floppy is chosen only on an
  // exact count match.
  if (hard_disk) {
    choice.media = catalog::kMediaHardDisk;
    choice.sector_count = 1;
    choice.message = "Emulating a hard disk\n";
  } else if (no_emulation) {
    choice.media = catalog::kMediaNoEmulation;
    choice.sector_count = load_count;
    choice.message = "No emulation\n";
  } else if (load_count == kFloppy1440) {
    choice.media = catalog::kMediaFloppy1440;
    choice.sector_count = 1;
    choice.message = "Emulating a 1440 kB floppy\n";
  } else if (load_count == kFloppy2880) {
    choice.media = catalog::kMediaFloppy2880;
    choice.sector_count = 1;
    choice.message = "Emulating a 2880 kB floppy\n";
  } else if (load_count == kFloppy1200) {
    choice.media = catalog::kMediaFloppy1200;
    choice.sector_count = 1;
    choice.message = "Emulating a 1200 kB floppy\n";
  } else {
    // Any other count leaves media, sector_count and message at their defaults.
    choice.allowed = false;
  }
  return choice;
}

mbr_findings check_hard_disk_mbr(const uint8_t* bytes, bool bootable, uint32_t load_count) {
  mbr_findings found;
  // The signature test is independent of the partition scan, so a sector without it is still
  // examined.
  found.boot_sector = bytes[mbr::kSignature] == 0x55 && bytes[mbr::kSignature + 1] == 0xAA;
  bool seen = false;
  for (int i = 0; i < mbr::kPartitionCount; i++) {
    const uint8_t* entry = bytes + mbr::kPartitionTable + i * mbr::kEntrySize;
    // A type byte of zero marks an unused entry, which is skipped wherever it sits in the table.
    if (entry[mbr::kType] == 0) continue;
    // A second used entry ends the scan at once; the fields already set describe the first.
    if (seen) {
      found.status = mbr_findings::multiple_partitions;
      return found;
    }
    seen = true;
    found.system_type = entry[mbr::kType];
    found.not_active = bootable && entry[mbr::kStatus] != mbr::kActive;
    // Wants start head 1 and a sector/cylinder word of 1, that is sector 1 of cylinder 0.
    found.not_at_011 = !(entry[mbr::kStartChs] == 1 && get_le16(entry + mbr::kStartChs + 1) == 1);
    uint32_t end_head = entry[mbr::kEndChs];
    uint32_t word = get_le16(entry + mbr::kEndChs + 1);
    uint32_t end_sector = word & 63;
    // Cylinder bits 8 and 9 are the top two bits of the sector byte, and multiplying by 4 moves
    // bits 6-7 to 8-9: the word 63 | 15 << 8 gives sector 63 and cylinder 15.
    uint32_t end_cylinder = (word >> 8) | ((word * 4) & 0x300);
    // Head and cylinder are counted from 0 and sectors from 1, so an end of 15/15/63 gives 16 x 16
    // x 63 = 16128.
    found.geometry = (end_cylinder + 1) * (end_head + 1) * end_sector;
    found.geometry_differs = found.geometry != load_count;
  }
  // With no used entry the other fields keep their defaults, so geometry stays 0.
  if (!seen) found.status = mbr_findings::no_partitions;
  return found;
}
