// Copying file data into the image, with progress and estimate.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tree/source_open.h"

/// Writes every pending file in image order and releases the list; a file
/// that cannot be opened as scanned or read fails the stage.
void write_pending_files(std::FILE* out);
/// Copies one source file of the recorded size, zero-filling its last sector.
/// The file is opened as it was scanned; the fault when it cannot be
/// (scanned_open_fault) or cannot be read ("cannot read from '%s'\n").
maybe_fault copy_file_data(const scanned_file& source, uint64_t size, std::FILE* out, uint32_t offset);
/// Write step of the file stage: the data, then the statistics.
void write_file_stage(std::FILE* out);
