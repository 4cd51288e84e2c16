// Fuzz target: the bytes of a boot image as the boot code reads them. The
// master boot record checks look only at the first 512 bytes (a shorter
// image is refused before them, so it is zero-filled here); the boot
// information table must leave the checksum it records unchanged, and a
// geometry must come from the partition's own bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/emulation.h"
#include "boot/info_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t mbr[512] = {};
  std::memcpy(mbr, data, size < sizeof mbr ? size : sizeof mbr);
  for (bool bootable : {true, false}) {
    mbr_findings found = check_hard_disk_mbr(mbr, bootable, uint32_t(size));
    if (found.status == mbr_findings::ok && found.system_type == 0) __builtin_trap();
    if (found.geometry > 1024u * 256u * 63u) __builtin_trap();
    if (!bootable && found.not_active) __builtin_trap();
  }
  if (size >= 64) {
    std::vector<uint8_t> copy(data, data + size);
    uint32_t sum = info_table_checksum(copy.data(), copy.size());
    put_info_table(copy.data(), 16, 20, uint32_t(size), sum);
    if (info_table_checksum(copy.data(), copy.size()) != sum) __builtin_trap();
    if (std::memcmp(copy.data() + 64, data + 64, size - 64) != 0) __builtin_trap();
  }
  return 0;
}
