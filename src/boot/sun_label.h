// The Sun disk label with its Sparc boot partitions: the label's bytes and the
// cylinder arithmetic of the partitions appended after the image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sun_partition {
  std::string name;  // boot image file; empty for partition 0 and unused ones
  uint32_t start_cylinder = 0;
  uint32_t blocks = 0;  // 512-byte blocks
  uint16_t tag = 0;
  uint16_t flags = 0;
};

struct sun_label_plan {
  std::string text;  // empty: the default text
  std::array<sun_partition, 8> partitions;
};

/// The name that ends a -B list and makes the later partitions copies.
inline constexpr const char* kSunCopyRest = "...";

/// Splits a -B argument at commas; false when it names more than 7 images.
bool split_sparc_list(const std::string& list, std::vector<std::string>* names);
/// A boot image's size in 512-byte blocks, rounded up to whole cylinders.
uint32_t sun_blocks_for(uint64_t bytes);
/// Resets the label (text untouched) and stores the names from partition 1
/// on; blocks[i] is the block count of names[i] (0 for "..." and empty).
void start_sun_label(sun_label_plan* plan, const std::vector<std::string>& names,
                     const std::vector<uint32_t>& blocks);
/// Sizes partition 0 from the image end and places the boot partitions on
/// cylinders; returns the sectors the boot area adds after end_sector
/// (padding to the cylinder boundary plus the boot partitions).
uint32_t place_sun_partitions(sun_label_plan* plan, uint32_t end_sector);
/// The 512 label bytes, checksum included.
void encode_sun_label(const sun_label_plan& plan, uint8_t* out);
