#include "boot/hybrid_mbr.h"

#include <cstring>

#include "boot/boot_layout.h"
#include "iso9660/bytes.h"

namespace {

constexpr uint64_t kHeads = 64;
constexpr uint64_t kSectorsPerTrack = 32;
constexpr uint64_t kMaxCylinder = 1023;
// Partition type of the entry over the whole image when it is the only
// one: the type hybrid images have always carried ("hidden NTFS"), which no
// system tries to mount.
constexpr uint8_t kTypeWholeImage = 0x17;

void put_partition(uint8_t* entry, bool active, uint8_t type, uint64_t start, uint64_t blocks) {
  entry[mbr::kStatus] = active ? mbr::kActive : 0;
  entry[mbr::kType] = type;
  encode_chs(entry + mbr::kStartChs, start);
  encode_chs(entry + mbr::kEndChs, start + blocks - 1);
  put_le32(entry + mbr::kStartLba, uint32_t(start));
  put_le32(entry + mbr::kSectors, blocks > UINT32_MAX ? UINT32_MAX : uint32_t(blocks));
}

}  // namespace

void put_mbr_partition(uint8_t* entry, const mbr_partition& part) {
  if (part.type == 0 && part.blocks == 0) return;
  put_partition(entry, part.active, part.type, part.start, part.blocks);
}

void encode_chs(uint8_t* out, uint64_t block) {
  uint64_t cylinder = block / (kHeads * kSectorsPerTrack);
  uint64_t head = block / kSectorsPerTrack % kHeads;
  uint64_t sector = block % kSectorsPerTrack + 1;
  if (cylinder > kMaxCylinder) {
    cylinder = kMaxCylinder;
    head = kHeads - 1;
    sector = kSectorsPerTrack;
  }
  out[0] = uint8_t(head);
  out[1] = uint8_t(sector | ((cylinder >> 2) & 0xC0));
  out[2] = uint8_t(cylinder);
}

void build_hybrid_mbr(const uint8_t* template_432, const hybrid_mbr_plan& plan, uint8_t* out) {
  std::memset(out, 0, mbr::kSize);
  std::memcpy(out, template_432, mbr::kHybridTemplate);
  put_le32(out + mbr::kHybridBootLba, uint32_t(plan.loader_block));
  put_le32(out + mbr::kHybridBootLba + 4, uint32_t(plan.loader_block >> 32));
  put_le32(out + mbr::kDiskSignature, plan.disk_signature);
  uint8_t* table = out + mbr::kPartitionTable;
  // UEFI firmware rejects a table whose partitions overlap, so next to an EFI
  // partition the entry over the whole image has type 0, which firmware
  // skips while BIOS boot code still finds it active.
  put_partition(table, true, plan.has_efi ? 0 : kTypeWholeImage, 0, plan.image_blocks);
  if (plan.has_efi) {
    put_partition(table + mbr::kEntrySize, false, mbr::kTypeEfiSystem, plan.efi_start_block, plan.efi_blocks);
  }
  out[mbr::kSignature] = 0x55;
  out[mbr::kSignature + 1] = 0xAA;
}
