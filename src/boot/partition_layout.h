// On-disc layouts of the partition tables a disk boots from: the GUID
// partition table (UEFI 2.10, clause 5.3) and the Apple partition map (Inside
// Macintosh: Devices, "SCSI Manager", driver descriptor map and partition
// map). The PC master boot record is in boot_layout.h. Byte offsets are named
// here and nowhere else. All of these count in 512-byte blocks.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDiskBlock = 512;

// UEFI 2.10, 5.3.2 GPT Header (table 5-5): at LBA 1, the backup at the last LBA.
namespace gpt_header {
inline constexpr int kSignature = 0;          // 8 bytes: "EFI PART"
inline constexpr int kRevision = 8;           // 4 bytes: 0x00010000
inline constexpr int kHeaderSize = 12;        // 4 bytes: 92
inline constexpr int kHeaderCrc32 = 16;       // 4 bytes: CRC32 of the header with this field 0
inline constexpr int kReserved = 20;          // 4 bytes: 0
inline constexpr int kMyLba = 24;             // 8 bytes: the LBA of this header
inline constexpr int kAlternateLba = 32;      // 8 bytes: the LBA of the other header
inline constexpr int kFirstUsableLba = 40;    // 8 bytes
inline constexpr int kLastUsableLba = 48;     // 8 bytes
inline constexpr int kDiskGuid = 56;          // 16 bytes
inline constexpr int kEntryArrayLba = 72;     // 8 bytes: start of the partition entry array
inline constexpr int kEntryCount = 80;        // 4 bytes
inline constexpr int kEntrySize = 84;         // 4 bytes: 128
inline constexpr int kEntryArrayCrc32 = 88;   // 4 bytes: CRC32 of count x size bytes
inline constexpr int kSize = 92;              // the rest of the block is zero
static_assert(kEntryArrayCrc32 + 4 == kSize);
inline constexpr const char* kSignatureText = "EFI PART";
inline constexpr uint32_t kRevision1 = 0x00010000;
}  // namespace gpt_header

// UEFI 2.10, 5.3.3 GPT Partition Entry Array (table 5-6).
namespace gpt_entry {
inline constexpr int kTypeGuid = 0;      // 16 bytes: zero marks an unused entry
inline constexpr int kUniqueGuid = 16;   // 16 bytes
inline constexpr int kStartingLba = 32;  // 8 bytes
inline constexpr int kEndingLba = 40;    // 8 bytes: inclusive
inline constexpr int kAttributes = 48;   // 8 bytes
inline constexpr int kName = 56;         // 72 bytes: UTF-16LE, zero-filled
inline constexpr int kNameUnits = 36;
inline constexpr int kSize = 128;
static_assert(kName + 2 * kNameUnits == kSize);
// The usual array: 128 entries, 16 KiB, 32 blocks.
inline constexpr uint32_t kCount = 128;
inline constexpr uint32_t kArrayBlocks = kCount * kSize / kDiskBlock;
static_assert(kArrayBlocks == 32);
// 5.3.3 table 5-7: bit 60 read-only (basic data), bit 0 required partition.
inline constexpr uint64_t kAttributeReadOnly = uint64_t(1) << 60;
}  // namespace gpt_entry

// UEFI 2.10, 5.2.3 Protective MBR: one partition of this type from LBA 1.
namespace protective_mbr {
inline constexpr uint8_t kTypeGpt = 0xEE;
inline constexpr uint32_t kStartLba = 1;
}  // namespace protective_mbr

// Inside Macintosh: Devices, 3-20: driver descriptor map, block 0.
namespace apm_ddm {
inline constexpr int kSignature = 0;   // 2 bytes, big-endian: "ER"
inline constexpr int kBlockSize = 2;   // 2 bytes, big-endian
inline constexpr uint16_t kSignatureValue = 0x4552;
// Only these four bytes are written over an MBR's boot code (which keeps
// no-operation instructions there for them); the block count stays zero.
inline constexpr int kOverlayBytes = 4;
}  // namespace apm_ddm

// Inside Macintosh: Devices, 3-21: one partition map entry per block from block 1.
namespace apm_entry {
inline constexpr int kSignature = 0;     // 2 bytes, big-endian: "PM"
inline constexpr int kReserved = 2;      // 2 bytes
inline constexpr int kMapEntries = 4;    // 4 bytes: entries in the map
inline constexpr int kStartBlock = 8;    // 4 bytes: first block of the partition
inline constexpr int kBlockCount = 12;   // 4 bytes
inline constexpr int kName = 16;         // 32 bytes: zero-terminated text
inline constexpr int kType = 48;         // 32 bytes: zero-terminated text
inline constexpr int kDataStart = 80;    // 4 bytes: first data block, relative
inline constexpr int kDataCount = 84;    // 4 bytes
inline constexpr int kStatus = 88;       // 4 bytes
inline constexpr int kTextLength = 32;
inline constexpr int kSize = 512;
static_assert(kName + kTextLength == kType);
static_assert(kType + kTextLength == kDataStart);
inline constexpr uint16_t kSignatureValue = 0x504D;
// Valid, allocated, in use, readable, writable.
inline constexpr uint32_t kStatusInUse = 0x33;
inline constexpr const char* kTypeMap = "Apple_partition_map";
inline constexpr const char* kTypeHfs = "Apple_HFS";
inline constexpr const char* kTypeFree = "Apple_Free";
}  // namespace apm_entry

// Partition type GUIDs in their text form (UEFI 2.10, 5.3.3 table 5-7, and
// the ones in common use).
namespace gpt_type {
inline constexpr const char* kEfiSystem = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
inline constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
inline constexpr const char* kLinuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
inline constexpr const char* kHfsPlus = "48465300-0000-11AA-AA11-00306543ECAC";
}  // namespace gpt_type
