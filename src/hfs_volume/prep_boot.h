// PowerPC boot partitions: entries of a PC-style partition table in bytes
// 446-511 of the image's first block. PReP partitions (type 0x41) lie each
// over a boot image already in the image; PowerPC Reference Platform
// firmware loads the first one. A CHRP partition (type 0x96, "CHRP ISO 9660")
// spans the whole image from block 0, so that CHRP firmware finds the ISO
// 9660 file system in it. The Apple partition map's driver descriptor leaves
// these bytes free, so both can be in one image.
#pragma once

#include <cstdint>
#include <vector>

#include "hfs_volume/hfs_volume.h"

namespace hfs_volume {

namespace mbr {
inline constexpr uint32_t kTable = 446;
inline constexpr uint32_t kEntrySize = 16;
inline constexpr uint32_t kEntries = 4;
inline constexpr uint32_t kSignature = 510;  // 0x55, 0xAA
// One entry: status, first CHS, type, last CHS, first LBA, LBA count.
inline constexpr uint32_t status = 0;
inline constexpr uint32_t first_chs = 1;
inline constexpr uint32_t type = 4;
inline constexpr uint32_t last_chs = 5;
inline constexpr uint32_t first_lba = 8;
inline constexpr uint32_t lba_count = 12;
inline constexpr uint8_t kPrepType = 0x41;
inline constexpr uint8_t kChrpType = 0x96;
inline constexpr uint8_t kActive = 0x80;
}  // namespace mbr

/// Writes the entries for up to four boot images (absolute sectors, byte
/// lengths; 512-byte blocks from the start of the image) and the signature
/// into bytes 446-511 of block0; the first image is marked active. Returns
/// false, writing nothing, for more than four images or one beyond what the
/// table's 32-bit block numbers reach.
bool put_prep_partitions(uint8_t* block0, const std::vector<fork_extent>& images);

/// As put_prep_partitions, with the CHRP partition first when image_blocks
/// (the image's size in 512-byte blocks) is not zero: from block 0 over the
/// image, its count cut at the table's 32-bit limit (the file system still
/// starts at the partition's start). The PReP entries follow it, so at most
/// three fit beside it.
bool put_boot_partitions(uint8_t* block0, uint64_t image_blocks, const std::vector<fork_extent>& images);

}  // namespace hfs_volume
