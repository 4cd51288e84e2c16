/*
 * Fills the PC-style table in bytes 446-511 of the first block: an optional CHRP entry over the
 * whole image, one PReP entry per boot image, then the 0x55AA signature. Every image is checked
 * before any byte changes, so a refused call leaves the block as it was.
 */
#include "hfs_volume/prep_boot.h"

#include <algorithm>
#include <cstring>

#include "iso9660/bytes.h"

namespace hfs_volume {

namespace {

void put_entry(uint8_t* e, bool active, uint8_t type, uint32_t first, uint32_t count) {
  e[mbr::status] = active ? mbr::kActive : 0;
  // Addressed by block number only: the CHS fields say so with their
  // largest value.
  const uint8_t beyond_chs[3] = {0xFE, 0xFF, 0xFF};
  std::memcpy(e + mbr::first_chs, beyond_chs, 3);
  std::memcpy(e + mbr::last_chs, beyond_chs, 3);
  e[mbr::type] = type;
  put_le32(e + mbr::first_lba, first);
  put_le32(e + mbr::lba_count, count);
}

}  // namespace

bool put_prep_partitions(uint8_t* block0, const std::vector<fork_extent>& images) {
  return put_boot_partitions(block0, 0, images);
}

bool put_boot_partitions(uint8_t* block0, uint64_t image_blocks, const std::vector<fork_extent>& images) {
  size_t first_prep = image_blocks != 0 ? 1 : 0;
  if (first_prep + images.size() > mbr::kEntries) return false;
  for (const fork_extent& image : images) {
    // A 2048-byte sector is four 512-byte blocks, and byte lengths round up to whole blocks. For
    // example, sector 100 with 5000 bytes gives start 400 and 10 blocks.
    uint64_t start = uint64_t(image.sector) * 4, blocks = (image.length + 511) / 512;
    if (start + blocks > 0xFFFFFFFFu) return false;
  }
  // Unused entries are cleared, so stale bytes never read as partitions.
  std::memset(block0 + mbr::kTable, 0, mbr::kEntries * mbr::kEntrySize);
  if (image_blocks != 0) {
    put_entry(block0 + mbr::kTable, false, mbr::kChrpType, 0, uint32_t(std::min<uint64_t>(image_blocks, 0xFFFFFFFFu)));
  }
  // Only the first PReP image is marked active, whether or not a CHRP entry comes before it.
  for (size_t i = 0; i < images.size(); i++) {
    put_entry(block0 + mbr::kTable + (first_prep + i) * mbr::kEntrySize, i == 0, mbr::kPrepType,
              images[i].sector * 4, uint32_t((images[i].length + 511) / 512));
  }
  block0[mbr::kSignature] = 0x55;
  block0[mbr::kSignature + 1] = 0xAA;
  return true;
}

}  // namespace hfs_volume
