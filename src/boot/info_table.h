// The boot information table that no-emulation loaders such as isolinux read
// from their own image: where the volume and the image are, and a checksum.
#pragma once

#include <cstddef>
#include <cstdint>

/// The 32-bit sum of the little-endian words of data from byte 64 to its
/// end, the last word zero-padded (so the table's own bytes never count).
uint32_t info_table_checksum(const uint8_t* data, size_t size);
/// Writes the 56-byte table at byte 8 of data (size must be 64 or more).
void put_info_table(uint8_t* data, uint32_t pvd_sector, uint32_t image_sector, uint32_t image_length,
                    uint32_t checksum);
