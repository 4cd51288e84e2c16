// The bytes of one ISO 9660 directory: its records and the continuation
// area of their Rock Ridge entries, produced by one function for both the
// size step (a counting sink, when the directory is finished) and the write
// step (a storing sink), so that the size reserved is the size written.
#pragma once

#include <cstdint>

#include "iso9660/byte_sink.h"

struct image_dir;

/// Emits the records of dir's entries in order (the pieces of a large file
/// one after another) into records, and the continuation parts of their Rock
/// Ridge areas into continuation. When storing, each continuation entry is
/// pointed at its part, the continuation area starting at sector
/// continuation_sector.
void put_directory(image_dir* dir, byte_sink& records, byte_sink& continuation, uint32_t continuation_sector);
/// Size step: sets dir->dir_size and dir->continuation_bytes (bytes, not
/// rounded to sectors).
void size_directory(image_dir* dir);
