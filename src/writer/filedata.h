// Copying file data into the image, with progress and estimate.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tree/source_open.h"

/// Writes every pending file in image order and releases the list.
void write_pending_files(std::FILE* out);
/// Copies one source file of the recorded size, zero-filling its last sector.
/// The file is opened as it was scanned (open_scanned_file_or_exit).
void copy_file_data(const scanned_file& source, uint64_t size, std::FILE* out, uint32_t offset);
/// Write step of the file stage: the data, then the statistics.
void write_file_stage(std::FILE* out);
