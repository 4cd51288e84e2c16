// Primary volume descriptor, set terminator, version block and statistics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Primary volume descriptor (ECMA-119 8.4), byte offsets.
namespace pvd {
inline constexpr int kType = 0;
inline constexpr int kStandardId = 1;
inline constexpr int kVersion = 6;
inline constexpr int kSystemId = 8;              // 32
inline constexpr int kVolumeId = 40;             // 32
inline constexpr int kEscapeSequences = 88;      // 32 (supplementary descriptors)
inline constexpr int kVolumeSpaceSize = 80;      // both 32
inline constexpr int kVolumeSetSize = 120;       // both 16
inline constexpr int kVolumeSequence = 124;      // both 16
inline constexpr int kLogicalBlockSize = 128;    // both 16
inline constexpr int kPathTableSize = 132;       // both 32
inline constexpr int kLPathTable = 140;          // le 32
inline constexpr int kOptionalLPathTable = 144;  // le 32
inline constexpr int kMPathTable = 148;          // be 32
inline constexpr int kOptionalMPathTable = 152;  // be 32
inline constexpr int kRootRecord = 156;          // 34
inline constexpr int kVolumeSetId = 190;         // 128
inline constexpr int kPublisherId = 318;         // 128
inline constexpr int kPreparerId = 446;          // 128
inline constexpr int kApplicationId = 574;       // 128
inline constexpr int kCopyrightFile = 702;       // 37
inline constexpr int kAbstractFile = 739;        // 37
inline constexpr int kBibliographicFile = 776;   // 37
inline constexpr int kCreationDate = 813;        // 17
inline constexpr int kModificationDate = 830;    // 17
inline constexpr int kExpirationDate = 847;      // 17
inline constexpr int kEffectiveDate = 864;       // 17
inline constexpr int kFileStructureVersion = 881;
inline constexpr int kApplicationUse = 883;  // 512
inline constexpr int kRootRecordSize = 34;
}  // namespace pvd

/// The time the primary descriptor is written; version block and progress use it.
extern time_t image_time;
/// The real time at which image_time was taken: the progress estimate counts
/// from it even when image_time is the fixed SOURCE_DATE_EPOCH.
extern time_t image_wall_time;
extern uint32_t table_bytes_total;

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
extern int version_block_optind;
