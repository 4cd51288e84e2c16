// Primary volume descriptor, set terminator, version block and statistics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "iso9660/volume_descriptor.h"
#include "run/run_local.h"

/// The time the primary descriptor is written; version block and progress use it.
extern run_local<time_t> image_time;
/// The real time at which image_time was taken: the progress estimate counts
/// from it even when image_time is the fixed SOURCE_DATE_EPOCH.
extern run_local<time_t> image_wall_time;

/// The 34-byte root record of the primary descriptor.
void build_root_record();
/// Fills the primary descriptor sector (2048 bytes).
void fill_primary_descriptor(uint8_t* sector);
void write_primary_descriptor(std::FILE* out);
void write_terminator(std::FILE* out);
/// Fills the version block sector (2048 bytes).
void fill_version_block(uint8_t* sector, int saved_optind);
void write_version_block(std::FILE* out);
/// Copies text into a blank-filled field, at most the field's width.
void copy_identifier(uint8_t* field, int width, const std::string& text);
/// The statistics lines after the file data.
void print_statistics();
/// Index of the first path specification (recorded by the driver).
extern run_local<int> version_block_optind;
