/*
 * Computes the boot information table's checksum and writes the table; the checksum sums only
 * bytes from the table's end onward, so writing the table afterwards leaves it valid.
 */
#include "boot/info_table.h"

#include <cstring>

#include "boot/boot_layout.h"
#include "iso9660/bytes.h"

uint32_t info_table_checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = info_table::kEnd;
  for (; i + 4 <= size; i += 4) sum += get_le32(data + i);
  // A 1 to 3 byte tail is summed as a zero-padded word: for size 70, bytes 68 and 69 count as
  // 0x00000302 (2 | 3 << 8).
  if (i < size) {
    uint8_t last[4] = {};
    std::memcpy(last, data + i, size - i);
    sum += get_le32(last);
  }
  return sum;
}

void put_info_table(uint8_t* data, uint32_t pvd_sector, uint32_t image_sector, uint32_t image_length,
                    uint32_t checksum) {
  std::memset(data + info_table::kOffset, 0, info_table::kLength);
  put_le32(data + info_table::kPrimaryDescriptor, pvd_sector);
  put_le32(data + info_table::kImageSector, image_sector);
  put_le32(data + info_table::kImageLength, image_length);
  put_le32(data + info_table::kChecksum, checksum);
}
