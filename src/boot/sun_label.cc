/*
 * Builds the Sun disk label for the image's first sector and lays out the Sparc boot partitions
 * that follow the image. A caller splits the -B list, sizes each file with sun_blocks_for and
 * stores names and sizes with start_sun_label. Once the image end is known it calls
 * place_sun_partitions, then encode_sun_label. Sizes in the plan are 512-byte blocks, while
 * end_sector and the returned count are 2048-byte sectors of four blocks each.
 */
#include "boot/sun_label.h"

#include <cstring>

#include "boot/boot_layout.h"
#include "iso9660/bytes.h"

namespace {

constexpr size_t kMaxBootImages = 7;
constexpr size_t kTextLimit = 127;
constexpr uint16_t kRpm = 350;
constexpr uint16_t kCylinders = 2048;

}  // namespace

// An empty list or a trailing comma still yields an empty name, so names is never empty; names
// keeps every part even when false is returned.
bool split_sparc_list(const std::string& list, std::vector<std::string>* names) {
  names->clear();
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    names->push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names->size() <= kMaxBootImages;
}

uint32_t sun_blocks_for(uint64_t bytes) {
  constexpr uint64_t kCylinderBytes = uint64_t(sun_label::kBlocksPerCylinder) * 512;
  // Rounds up to whole cylinders: 100000 bytes give 640 blocks, and 0 bytes give 0.
  return uint32_t((bytes + kCylinderBytes - 1) / kCylinderBytes * sun_label::kBlocksPerCylinder);
}

void start_sun_label(sun_label_plan* plan, const std::vector<std::string>& names,
                     const std::vector<uint32_t>& blocks) {
  plan->partitions = {};
  plan->partitions[0].tag = sun_label::kTagWholeImage;
  plan->partitions[0].flags = sun_label::kFlagsReadOnly;
  for (size_t i = 0; i < names.size() && i < kMaxBootImages; i++) {
    sun_partition& part = plan->partitions[i + 1];
    part.name = names[i];
    // The "..." name is stored so that place_sun_partitions can find it, but it gets no size; an
    // empty name leaves its partition zeroed and unused.
    if (names[i] == kSunCopyRest) break;
    if (names[i].empty()) continue;
    part.blocks = blocks[i];
    part.tag = sun_label::kTagBootPartition;
    part.flags = sun_label::kFlagsReadOnly;
  }
}

uint32_t place_sun_partitions(sun_label_plan* plan, uint32_t end_sector) {
  constexpr uint32_t kCyl = sun_label::kSectorsPerCylinder;
  uint32_t whole = (end_sector + kCyl - 1) / kCyl * kCyl;
  auto& parts = plan->partitions;
  // Partition 0 covers the image padded to a cylinder boundary, and the loop counts it too, so the
  // first boot partition starts just past it: end_sector 1000 gives 1120 sectors, 4480 blocks and
  // cylinder 7.
  parts[0].blocks = whole * 4;
  parts[0].start_cylinder = 0;
  uint32_t cylinder = 0;
  uint32_t boot_blocks = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    // Every partition from "..." on repeats the one before it, which is partition 0 when "..."
    // comes first. Copies add nothing to boot_blocks, since they have no data of their own.
    if (i > 0 && parts[i].name == kSunCopyRest) {
      for (size_t j = i; j < parts.size(); j++) {
        parts[j].start_cylinder = parts[i - 1].start_cylinder;
        parts[j].blocks = parts[i - 1].blocks;
        parts[j].tag = sun_label::kTagBootPartition;
        parts[j].flags = sun_label::kFlagsReadOnly;
      }
      break;
    }
    if (parts[i].blocks == 0) continue;
    parts[i].start_cylinder = cylinder;
    cylinder += parts[i].blocks / sun_label::kBlocksPerCylinder;
    if (i > 0) boot_blocks += parts[i].blocks;
  }
  // For end_sector 1000 and one 640-block image: 1120 + 160 - 1000 = 280.
  return whole + boot_blocks / 4 - end_sector;
}

void encode_sun_label(const sun_label_plan& plan, uint8_t* out) {
  std::memset(out, 0, sun_label::kSize);
  const std::string& text = plan.text.empty() ? std::string(sun_label::kDefaultText) : plan.text;
  // At most 127 bytes are copied, so byte 127 keeps the zero from the memset.
  std::memcpy(out + sun_label::kText, text.data(), text.size() < kTextLimit ? text.size() : kTextLimit);
  put_be32(out + sun_label::kVtocVersion, 1);
  put_be16(out + sun_label::kPartitionCount, sun_label::kPartitions);
  put_be32(out + sun_label::kVtocSanity, sun_label::kSanity);
  put_be16(out + sun_label::kRpm, kRpm);
  put_be16(out + sun_label::kPhysCylinders, kCylinders);
  put_be16(out + sun_label::kInterleave, 1);
  put_be16(out + sun_label::kDataCylinders, kCylinders);
  put_be16(out + sun_label::kHeads, 1);
  put_be16(out + sun_label::kSectorsPerTrack, sun_label::kBlocksPerCylinder);
  for (int i = 0; i < sun_label::kPartitions; i++) {
    const sun_partition& part = plan.partitions[size_t(i)];
    put_be16(out + sun_label::kPartitionTags + 4 * i, part.tag);
    put_be16(out + sun_label::kPartitionTags + 4 * i + 2, part.flags);
    put_be32(out + sun_label::kPartitionMap + 8 * i, part.start_cylinder);
    put_be32(out + sun_label::kPartitionMap + 8 * i + 4, part.blocks);
  }
  put_be16(out + sun_label::kMagic, sun_label::kMagicValue);
  uint16_t sum = 0;
  // XOR of the big-endian words before the checksum field, so the XOR of all words of the finished
  // label is zero.
  for (int i = 0; i < sun_label::kChecksum; i += 2) sum ^= uint16_t(out[i] << 8 | out[i + 1]);
  put_be16(out + sun_label::kChecksum, sum);
}
