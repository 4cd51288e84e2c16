// The Apple partition map at the start of the session (Inside Macintosh:
// Devices 3-25): block 0 the driver descriptor record, block 1 the entry of
// the map itself, block 2 the entry of the HFS partition. Macintosh systems,
// hfsutils and the Linux hfs driver find the volume through the
// "Apple_HFS" entry.
#include <algorithm>
#include <cstring>
#include <string>

#include "hfs_volume/hfs_format.h"
#include "hfs_volume/hfs_volume.h"
#include "iso9660/bytes.h"

namespace hfs_volume {
namespace {

constexpr uint32_t kMapEntries = 2;

void put_text(uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), pm::kNameSize - 1));
}

void put_entry(uint8_t* e, uint32_t start, uint32_t count, const std::string& name, const std::string& type,
               uint32_t status) {
  put_be16(e + pm::pmSig, pm::kSignature);
  put_be32(e + pm::pmMapBlkCnt, kMapEntries);
  put_be32(e + pm::pmPyPartStart, start);
  put_be32(e + pm::pmPartBlkCnt, count);
  put_text(e + pm::pmPartName, name);
  put_text(e + pm::pmParType, type);
  put_be32(e + pm::pmLgDataStart, 0);
  put_be32(e + pm::pmDataCnt, count);
  put_be32(e + pm::pmPartStatus, status);
}

}  // namespace

void put_partition_map(uint8_t* blocks, uint64_t device_blocks, uint32_t hfs_start, uint32_t hfs_blocks,
                       const std::string& hfs_name) {
  uint8_t* ddr = blocks;
  std::memset(ddr, 0, ddr::kFreeFrom);
  put_be16(ddr + ddr::sbSig, ddr::kSignature);
  put_be16(ddr + ddr::sbBlkSize, kLogicalBlock);
  put_be32(ddr + ddr::sbBlkCount, uint32_t(std::min<uint64_t>(device_blocks, 0xFFFFFFFFu)));
  for (uint32_t i = 1; i <= kMapEntries; i++) std::memset(blocks + i * kLogicalBlock, 0, kLogicalBlock);
  put_entry(blocks + kLogicalBlock, 1, hfs_start - 1, "Apple", "Apple_partition_map",
            pm::kStatusValid | pm::kStatusAllocated | pm::kStatusReadable);
  put_entry(blocks + 2 * kLogicalBlock, hfs_start, hfs_blocks, hfs_name, "Apple_HFS",
            pm::kStatusValid | pm::kStatusAllocated | pm::kStatusInUse | pm::kStatusReadable |
                pm::kStatusWritable);
}

}  // namespace hfs_volume
