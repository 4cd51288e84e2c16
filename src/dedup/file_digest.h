// The digests of one file's data, MD5 and SHA-256 from a single read.
#pragma once

#include <cstdint>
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
/// A test may change every digest pair before it is used: the digest seam
/// of run/extension_points.h.
