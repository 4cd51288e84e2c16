// ISO 9660 volume descriptors (ECMA-119 8), byte offsets within the 2048-byte
// sector. The primary (8.4) and supplementary (8.5) descriptors share one
// layout; the supplementary one uses the volume flags and escape sequences
// fields the primary one leaves zero. Boot record (8.2) and set terminator
// (8.3) begin with the same three fields.
#pragma once

#include <cstdint>
#include <ctime>

#include "iso9660/directory_record.h"

namespace vd {
inline constexpr int kType = 0;        // 1 byte
inline constexpr int kStandardId = 1;  // 5 bytes "CD001"
inline constexpr int kVersion = 6;     // 1 byte
inline constexpr char kStandardIdText[] = "CD001";
inline constexpr int kStandardIdLength = 5;
inline constexpr uint8_t kTypeBootRecord = 0;
inline constexpr uint8_t kTypePrimary = 1;
inline constexpr uint8_t kTypeSupplementary = 2;
inline constexpr uint8_t kTypePartition = 3;
inline constexpr uint8_t kTypeTerminator = 255;
inline constexpr int kSize = 2048;
static_assert(kStandardId == kType + 1 && kVersion == kStandardId + kStandardIdLength);
}  // namespace vd

// Primary and supplementary volume descriptor (ECMA-119 8.4, 8.5).
namespace pvd {
inline constexpr int kType = vd::kType;
inline constexpr int kStandardId = vd::kStandardId;
inline constexpr int kVersion = vd::kVersion;
inline constexpr int kVolumeFlags = 7;           // 1 (supplementary)
inline constexpr int kSystemId = 8;              // 32
inline constexpr int kVolumeId = 40;             // 32
inline constexpr int kUnused1 = 72;              // 8
inline constexpr int kVolumeSpaceSize = 80;      // both 32
inline constexpr int kEscapeSequences = 88;      // 32 (supplementary)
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
inline constexpr int kReserved = 882;        // 1
inline constexpr int kApplicationUse = 883;  // 512
inline constexpr int kReserved2 = 1395;      // 653, to the end of the sector
inline constexpr int kRootRecordSize = dr::kRootRecordSize;

inline constexpr int kShortIdWidth = 32;   // system and volume identifiers
inline constexpr int kLongIdWidth = 128;   // volume set, publisher, preparer, application
inline constexpr int kFileIdWidth = 37;    // copyright, abstract, bibliographic files
inline constexpr int kDateWidth = 17;
inline constexpr int kApplicationUseWidth = 512;
inline constexpr int kEscapeSequencesWidth = 32;

static_assert(kSystemId == kVolumeFlags + 1 && kVolumeId == kSystemId + kShortIdWidth);
static_assert(kUnused1 == kVolumeId + kShortIdWidth && kVolumeSpaceSize == kUnused1 + 8);
static_assert(kEscapeSequences == kVolumeSpaceSize + 8);
static_assert(kVolumeSetSize == kEscapeSequences + kEscapeSequencesWidth);
static_assert(kVolumeSequence == kVolumeSetSize + 4 && kLogicalBlockSize == kVolumeSequence + 4);
static_assert(kPathTableSize == kLogicalBlockSize + 4 && kLPathTable == kPathTableSize + 8);
static_assert(kOptionalLPathTable == kLPathTable + 4 && kMPathTable == kOptionalLPathTable + 4);
static_assert(kOptionalMPathTable == kMPathTable + 4 && kRootRecord == kOptionalMPathTable + 4);
static_assert(kVolumeSetId == kRootRecord + kRootRecordSize);
static_assert(kPublisherId == kVolumeSetId + kLongIdWidth && kPreparerId == kPublisherId + kLongIdWidth);
static_assert(kApplicationId == kPreparerId + kLongIdWidth && kCopyrightFile == kApplicationId + kLongIdWidth);
static_assert(kAbstractFile == kCopyrightFile + kFileIdWidth);
static_assert(kBibliographicFile == kAbstractFile + kFileIdWidth);
static_assert(kCreationDate == kBibliographicFile + kFileIdWidth);
static_assert(kModificationDate == kCreationDate + kDateWidth && kExpirationDate == kModificationDate + kDateWidth);
static_assert(kEffectiveDate == kExpirationDate + kDateWidth && kFileStructureVersion == kEffectiveDate + kDateWidth);
static_assert(kReserved == kFileStructureVersion + 1 && kApplicationUse == kReserved + 1);
static_assert(kReserved2 == kApplicationUse + kApplicationUseWidth && kReserved2 + 653 == vd::kSize);
}  // namespace pvd

/// Writes the 34-byte root directory record into a primary or supplementary
/// descriptor (identifier 0x00 for the root's own record).
void put_root_record(uint8_t* descriptor, uint32_t extent, uint32_t data_length, time_t when,
                     uint32_t volume_sequence, uint8_t identifier);
/// Writes the path table size and the L and M table sectors (no optional tables).
void put_path_table_fields(uint8_t* descriptor, uint32_t bytes, uint32_t l_sector, uint32_t m_sector);

// Boot record (ECMA-119 8.2).
namespace boot_record {
inline constexpr int kBootSystemId = 7;    // 32
inline constexpr int kBootId = 39;         // 32
inline constexpr int kBootSystemUse = 71;  // 1977, to the end of the sector
static_assert(kBootSystemId == vd::kVersion + 1 && kBootId == kBootSystemId + 32);
static_assert(kBootSystemUse == kBootId + 32 && kBootSystemUse + 1977 == vd::kSize);
}  // namespace boot_record
