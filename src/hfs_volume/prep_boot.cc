#include "hfs_volume/prep_boot.h"

#include <cstring>

#include "iso9660/bytes.h"

namespace hfs_volume {

bool put_prep_partitions(uint8_t* block0, const std::vector<fork_extent>& images) {
  if (images.size() > mbr::kEntries) return false;
  for (const fork_extent& image : images) {
    uint64_t start = uint64_t(image.sector) * 4, blocks = (image.length + 511) / 512;
    if (start + blocks > 0xFFFFFFFFu) return false;
  }
  std::memset(block0 + mbr::kTable, 0, mbr::kEntries * mbr::kEntrySize);
  for (size_t i = 0; i < images.size(); i++) {
    uint8_t* e = block0 + mbr::kTable + i * mbr::kEntrySize;
    e[mbr::status] = i == 0 ? mbr::kActive : 0;
    // Addressed by block number only: the CHS fields say so with their
    // largest value.
    const uint8_t beyond_chs[3] = {0xFE, 0xFF, 0xFF};
    std::memcpy(e + mbr::first_chs, beyond_chs, 3);
    std::memcpy(e + mbr::last_chs, beyond_chs, 3);
    e[mbr::type] = mbr::kPrepType;
    put_le32(e + mbr::first_lba, images[i].sector * 4);
    put_le32(e + mbr::lba_count, uint32_t((images[i].length + 511) / 512));
  }
  block0[mbr::kSignature] = 0x55;
  block0[mbr::kSignature + 1] = 0xAA;
  return true;
}

}  // namespace hfs_volume
