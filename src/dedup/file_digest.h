// The digests of one file's data, MD5 and SHA-256 from a single read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dedup/digest_cache.h"

struct image_entry;

struct content_digests {
  /// MD5 as 32 lower-case hexadecimal characters.
  std::string md5_hex;
  sha256_digest sha256{};
};

/// Digests the data the image would hold for the entry: `data_size` bytes
/// from `data_offset` of its source file, opened as open_scanned_file does
/// (no swapped-in link, FIFO or other file). False when the file cannot be
/// opened as the scanned file. A read error ends the data at that point and
/// the digests of the bytes read so far stand.
bool file_digest(const image_entry& entry, content_digests* out);

/// Reads `size` bytes from `offset` of an open file in chunks of at most
/// `chunk` bytes: `buffer` gives the room for the next chunk and `got` takes
/// the bytes read into it. A read error or the end of the file ends the data
/// early (the data then is what was read).
void read_data_range(int fd, uint64_t offset, uint64_t size, size_t chunk, const std::function<uint8_t*()>& buffer,
                     const std::function<void(size_t)>& got);

/// Runs the digest seam of run/extension_points.h (if a test set one) on a
/// digest pair about to be used.
void run_digest_seam(content_digests& digests);
