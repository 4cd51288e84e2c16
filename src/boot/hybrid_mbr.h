// The master boot record of an image that also boots from a USB stick: a
// template's boot code with the loader's block filled in, and a partition
// table over the image (and over the EFI system image, when there is one).
#pragma once

#include <cstdint>

struct hybrid_mbr_plan {
  uint64_t loader_block = 0;  // 512-byte block of the BIOS boot image
  uint64_t image_blocks = 0;  // 512-byte blocks of the whole image
  uint32_t disk_signature = 0;
  bool has_efi = false;
  uint32_t efi_start_block = 0;  // 512-byte blocks
  uint32_t efi_blocks = 0;
};

/// One entry of an MBR partition table (512-byte blocks); type 0 is unused.
struct mbr_partition {
  bool active = false;
  uint8_t type = 0;
  uint64_t start = 0;
  uint64_t blocks = 0;
};

/// Puts one partition entry (16 bytes) with its CHS and LBA forms.
void put_mbr_partition(uint8_t* entry, const mbr_partition& part);

/// Cylinder/head/sector form of a block for partition entries, on the
/// 64-head, 32-sector geometry USB sticks are given; blocks past what the
/// form can hold get its largest value.
void encode_chs(uint8_t* out, uint64_t block);
/// Builds the 512-byte MBR from the first 432 bytes of a template.
void build_hybrid_mbr(const uint8_t* template_432, const hybrid_mbr_plan& plan, uint8_t* out);
