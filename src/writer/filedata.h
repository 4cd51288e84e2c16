// Copying file data into the image, with progress and estimate.
#pragma once

#include <cstdint>
#include <cstdio>

/// Writes every pending file in image order and releases the list.
void write_pending_files(std::FILE* out);
/// Copies one source file of the recorded size, zero-filling its last sector.
/// The file must still be the regular file the scan recorded (device and
/// inode, unless those are the no-identity sentinels); a link or FIFO
/// swapped in since is not opened.
void copy_file_data(const char* path, uint32_t size, std::FILE* out, uint32_t offset,
                    uint64_t device = UINT64_MAX, uint64_t inode = UINT64_MAX);
/// Write step of the file stage: the data, then the statistics.
void write_file_stage(std::FILE* out);
