// On-disc layouts of the boot areas: the El Torito boot record descriptor and
// catalog entries, the boot information table inside a boot image, the PC
// master boot record with its partition entries, and the Sun disk label.
// Byte offsets are named here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

// El Torito 1.0, 2.0: boot record volume descriptor (one 2048-byte sector).
namespace brvd {
inline constexpr int kType = 0;          // 1 byte: 0, boot record
inline constexpr int kStandardId = 1;    // 5 bytes: "CD001"
inline constexpr int kVersion = 6;       // 1 byte: 1
inline constexpr int kBootSystemId = 7;  // 32 bytes: "EL TORITO SPECIFICATION", zero-filled
inline constexpr int kBootSystemIdLength = 32;
inline constexpr int kBootId = 39;           // 32 bytes: zero
inline constexpr int kCatalogSector = 71;    // 4 bytes, little-endian
inline constexpr int kUnused = 75;           // 1973 bytes: zero
inline constexpr const char* kBootSystemText = "EL TORITO SPECIFICATION";
static_assert(kBootSystemId + kBootSystemIdLength == kBootId);
static_assert(kBootId + 32 == kCatalogSector);
static_assert(kUnused + 1973 == 2048);
}  // namespace brvd

// El Torito 2.0: the boot catalog is one sector of 32-byte entries.
namespace catalog {
inline constexpr int kEntrySize = 32;
inline constexpr int kSectorSize = 2048;

// 2.1 validation entry.
inline constexpr int kHeaderId = 0;   // 1 byte: 1
inline constexpr int kPlatform = 1;   // 1 byte: platform of the default entry
inline constexpr int kReserved = 2;   // 2 bytes: 0
inline constexpr int kIdString = 4;   // 24 bytes: manufacturer / developer
inline constexpr int kIdStringLength = 24;
inline constexpr int kChecksum = 28;  // 2 bytes, little-endian: the 16 words sum to 0
inline constexpr int kKey55 = 30;     // 1 byte: 0x55
inline constexpr int kKeyAA = 31;     // 1 byte: 0xAA
static_assert(kIdString + kIdStringLength == kChecksum);
static_assert(kKeyAA + 1 == kEntrySize);

// 2.2 initial/default entry and 2.5 section entry (same layout).
inline constexpr int kBootIndicator = 0;  // 1 byte: 0x88 bootable, 0x00 not bootable
inline constexpr int kMediaType = 1;      // 1 byte: emulation (kMedia*)
inline constexpr int kLoadSegment = 2;    // 2 bytes, little-endian
inline constexpr int kSystemType = 4;     // 1 byte: partition type of a hard-disk image
inline constexpr int kUnused1 = 5;        // 1 byte: 0
inline constexpr int kSectorCount = 6;    // 2 bytes, little-endian: 512-byte units loaded
inline constexpr int kLoadRba = 8;        // 4 bytes, little-endian: start sector of the image
inline constexpr int kSelection = 12;     // 20 bytes: selection criteria, zero here
static_assert(kLoadRba + 4 == kSelection);
static_assert(kSelection + 20 == kEntrySize);

// 2.3 section header entry.
inline constexpr int kHeaderIndicator = 0;  // 1 byte: 0x90, 0x91 for the last section
inline constexpr int kSectionPlatform = 1;  // 1 byte
inline constexpr int kSectionEntries = 2;   // 2 bytes, little-endian: entries that follow
inline constexpr int kSectionId = 4;        // 28 bytes: zero here
static_assert(kSectionId + 28 == kEntrySize);

inline constexpr uint8_t kValidationHeaderId = 1;
inline constexpr uint8_t kBootable = 0x88;
inline constexpr uint8_t kNotBootable = 0x00;
inline constexpr uint8_t kSectionHeader = 0x90;
inline constexpr uint8_t kLastSectionHeader = 0x91;

inline constexpr uint8_t kMediaNoEmulation = 0;
inline constexpr uint8_t kMediaFloppy1200 = 1;
inline constexpr uint8_t kMediaFloppy1440 = 2;
inline constexpr uint8_t kMediaFloppy2880 = 3;
inline constexpr uint8_t kMediaHardDisk = 4;

inline constexpr uint8_t kPlatformX86 = 0x00;
inline constexpr uint8_t kPlatformPowerPC = 0x01;
inline constexpr uint8_t kPlatformMac = 0x02;
inline constexpr uint8_t kPlatformEfi = 0xEF;
}  // namespace catalog

// Boot information table, written into a boot image at byte 8 (the layout
// isolinux and other no-emulation loaders read).
namespace info_table {
inline constexpr int kOffset = 8;            // table position inside the image
inline constexpr int kPrimaryDescriptor = 8;  // 4 bytes, little-endian: sector of the PVD
inline constexpr int kImageSector = 12;       // 4 bytes, little-endian: start sector of the image
inline constexpr int kImageLength = 16;       // 4 bytes, little-endian: image length in bytes
inline constexpr int kChecksum = 20;          // 4 bytes, little-endian: sum of words from byte 64
inline constexpr int kReserved = 24;          // 40 bytes: zero
inline constexpr int kEnd = 64;               // the checksum covers the image from here
inline constexpr int kLength = kEnd - kOffset;
static_assert(kLength == 56);
static_assert(kReserved + 40 == kEnd);
}  // namespace info_table

// PC master boot record (sector 0 of a disk, 512 bytes).
namespace mbr {
inline constexpr int kSize = 512;
inline constexpr int kBootCode = 0;          // 440 bytes of boot code in a plain MBR
inline constexpr int kHybridBootLba = 432;   // 8 bytes, little-endian: the isolinux-style hybrid
                                             // MBR loads its loader from this 512-byte block
inline constexpr int kHybridTemplate = 432;  // bytes a hybrid MBR template supplies
inline constexpr int kDiskSignature = 440;   // 4 bytes, little-endian
inline constexpr int kCopyProtect = 444;     // 2 bytes: zero
inline constexpr int kPartitionTable = 446;  // 4 entries of 16 bytes
inline constexpr int kPartitionCount = 4;
inline constexpr int kSignature = 510;  // 0x55, 0xAA
static_assert(kHybridBootLba + 8 == kDiskSignature);
static_assert(kCopyProtect + 2 == kPartitionTable);
static_assert(kPartitionTable + 4 * 16 == kSignature);

// One partition entry.
inline constexpr int kEntrySize = 16;
inline constexpr int kStatus = 0;     // 1 byte: 0x80 active
inline constexpr int kStartChs = 1;   // 3 bytes: head, sector | cylinder bits 8-9 << 6, cylinder
inline constexpr int kType = 4;       // 1 byte: partition type, 0 = unused
inline constexpr int kEndChs = 5;     // 3 bytes, as kStartChs
inline constexpr int kStartLba = 8;   // 4 bytes, little-endian
inline constexpr int kSectors = 12;   // 4 bytes, little-endian
static_assert(kSectors + 4 == kEntrySize);

inline constexpr uint8_t kActive = 0x80;
inline constexpr uint8_t kTypeEfiSystem = 0xEF;
}  // namespace mbr

// Sun disk label (512 bytes, all numbers big-endian).
namespace sun_label {
inline constexpr int kSize = 512;
inline constexpr int kText = 0;  // 128 bytes: ASCII label text, zero-filled
inline constexpr int kTextLength = 128;
inline constexpr int kVtocVersion = 128;     // 4 bytes: 1
inline constexpr int kVolumeName = 132;      // 8 bytes
inline constexpr int kPartitionCount = 140;  // 2 bytes: 8
inline constexpr int kPartitionTags = 142;   // 8 x (2 bytes tag, 2 bytes flags)
inline constexpr int kVtocSanity = 188;      // 4 bytes: 0x600DDEEE
inline constexpr int kRpm = 420;             // 2 bytes
inline constexpr int kPhysCylinders = 422;   // 2 bytes
inline constexpr int kAlternatesPerCyl = 424;  // 2 bytes
inline constexpr int kInterleave = 430;      // 2 bytes
inline constexpr int kDataCylinders = 432;   // 2 bytes
inline constexpr int kAltCylinders = 434;    // 2 bytes
inline constexpr int kHeads = 436;           // 2 bytes
inline constexpr int kSectorsPerTrack = 438;  // 2 bytes
inline constexpr int kPartitionMap = 444;    // 8 x (4 bytes start cylinder, 4 bytes blocks)
inline constexpr int kMagic = 508;           // 2 bytes: 0xDABE
inline constexpr int kChecksum = 510;        // 2 bytes: XOR of the words before it
static_assert(kText + kTextLength == kVtocVersion);
static_assert(kPartitionTags + 8 * 4 + 14 == kVtocSanity);
static_assert(kPartitionMap + 8 * 8 == kMagic);
static_assert(kChecksum + 2 == kSize);

inline constexpr int kPartitions = 8;
inline constexpr uint32_t kSanity = 0x600DDEEE;
inline constexpr uint16_t kMagicValue = 0xDABE;
inline constexpr uint16_t kTagWholeImage = 4;
inline constexpr uint16_t kTagBootPartition = 2;
inline constexpr uint16_t kFlagsReadOnly = 0x10;
inline constexpr int kBlocksPerCylinder = 640;  // 512-byte blocks: 160 image sectors
inline constexpr int kSectorsPerCylinder = 160;
inline constexpr const char* kDefaultText = "CD-ROM Disc with Sun sparc boot created by quorvel";
}  // namespace sun_label
