// Files already compressed in the zisofs format, recognised by their header.
#pragma once

#include <cstdint>

struct zisofs_header {
  uint8_t header_size;  // in 4-byte units
  uint8_t block_log;    // block size as a power of 2
  uint32_t uncompressed_size;
};

/// Reads the first 16 bytes of the file at path; true and the header fields
/// when they start with the zisofs magic. A file that cannot be opened or is
/// shorter than 16 bytes is not compressed.
bool read_zisofs_header(const char* path, zisofs_header* header);
