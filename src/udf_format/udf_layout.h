// On-disc structures of the UDF 1.02 bridge (ECMA-167 with the OSTA UDF
// profile): byte offsets of every descriptor field this program writes.
// All numbers are little-endian. Fields not named here are written as zero.
#pragma once

#include <cstdint>

namespace udf {

inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint16_t kDescriptorVersion = 2;
/// The UDF revision the volume announces (1.02), as recorded.
inline constexpr uint16_t kRevision = 0x0102;

// Tag identifiers (ECMA-167 3/7.2.1 and 4/7.2.1).
inline constexpr uint16_t kTagPrimary = 1;
inline constexpr uint16_t kTagAnchor = 2;
inline constexpr uint16_t kTagImplementationUse = 4;
inline constexpr uint16_t kTagPartition = 5;
inline constexpr uint16_t kTagLogicalVolume = 6;
inline constexpr uint16_t kTagUnallocatedSpace = 7;
inline constexpr uint16_t kTagTerminating = 8;
inline constexpr uint16_t kTagIntegrity = 9;
inline constexpr uint16_t kTagFileSet = 256;
inline constexpr uint16_t kTagFileIdentifier = 257;
inline constexpr uint16_t kTagFileEntry = 261;

// Descriptor tag (ECMA-167 3/7.2), bytes 0-15 of every descriptor.
namespace tag {
inline constexpr int kIdentifier = 0;    // 2
inline constexpr int kVersion = 2;       // 2
inline constexpr int kChecksum = 4;      // 1: sum of bytes 0-3 and 5-15
inline constexpr int kSerial = 6;        // 2
inline constexpr int kCrc = 8;           // 2: over bytes 16 .. length-1
inline constexpr int kCrcLength = 10;    // 2
inline constexpr int kLocation = 12;     // 4
inline constexpr int kSize = 16;
static_assert(kLocation + 4 == kSize);
}  // namespace tag

// Timestamp (ECMA-167 1/7.3), 12 bytes.
namespace timestamp {
inline constexpr int kTypeAndZone = 0;  // 2: 0x1000 | offset in minutes (12 bits)
inline constexpr int kYear = 2;         // 2
inline constexpr int kMonth = 4;
inline constexpr int kDay = 5;
inline constexpr int kHour = 6;
inline constexpr int kMinute = 7;
inline constexpr int kSecond = 8;
inline constexpr int kSize = 12;  // bytes 9-11: centiseconds, 100 us, us
}  // namespace timestamp

// Character set specification (ECMA-167 1/7.2.1), 64 bytes: CS0 with the
// OSTA text.
namespace charspec {
inline constexpr int kType = 0;
inline constexpr int kInfo = 1;  // 63
inline constexpr int kSize = 64;
inline constexpr char kOstaText[] = "OSTA Compressed Unicode";
}  // namespace charspec

// Entity identifier (ECMA-167 1/7.4), 32 bytes.
namespace regid {
inline constexpr int kFlags = 0;
inline constexpr int kIdentifier = 1;  // 23
inline constexpr int kSuffix = 24;     // 8
inline constexpr int kSize = 32;
inline constexpr int kIdentifierSize = 23;
static_assert(kIdentifier + kIdentifierSize == kSuffix);
}  // namespace regid

// Long allocation descriptor (ECMA-167 4/14.14.2), 16 bytes.
namespace long_ad {
inline constexpr int kLength = 0;      // 4
inline constexpr int kBlock = 4;       // 4
inline constexpr int kPartition = 8;   // 2
inline constexpr int kSize = 16;
}  // namespace long_ad

// Short allocation descriptor (ECMA-167 4/14.14.1), 8 bytes.
namespace short_ad {
inline constexpr int kLength = 0;    // 4: extent length (30 bits) and type (2 bits)
inline constexpr int kPosition = 4;  // 4
inline constexpr int kSize = 8;
}  // namespace short_ad

// Volume structure descriptor of the recognition sequence (ECMA-167 2/9.1).
namespace vsd {
inline constexpr int kType = 0;
inline constexpr int kIdentifier = 1;  // 5
inline constexpr int kVersion = 6;
}  // namespace vsd

// Primary volume descriptor (ECMA-167 3/10.1), 512 bytes.
namespace pvd {
inline constexpr int kSequenceNumber = 16;
inline constexpr int kNumber = 20;
inline constexpr int kVolumeId = 24;  // d-string 32
inline constexpr int kVolumeSequence = 56;
inline constexpr int kMaxVolumeSequence = 58;
inline constexpr int kInterchangeLevel = 60;
inline constexpr int kMaxInterchangeLevel = 62;
inline constexpr int kCharsetList = 64;
inline constexpr int kMaxCharsetList = 68;
inline constexpr int kVolumeSetId = 72;  // d-string 128
inline constexpr int kDescriptorCharset = 200;
inline constexpr int kExplanatoryCharset = 264;
inline constexpr int kRecordingTime = 376;
inline constexpr int kImplementation = 388;
inline constexpr int kSize = 512;
static_assert(kDescriptorCharset + charspec::kSize == kExplanatoryCharset);
static_assert(kImplementation + regid::kSize + 92 == kSize);
}  // namespace pvd

// Implementation use volume descriptor (ECMA-167 3/10.4) with the UDF
// logical volume information, 512 bytes.
namespace iuvd {
inline constexpr int kSequenceNumber = 16;
inline constexpr int kIdentifier = 20;         // regid "*UDF LV Info"
inline constexpr int kCharset = 52;            // charspec
inline constexpr int kLogicalVolumeId = 116;   // d-string 128
inline constexpr int kImplementation = 352;    // regid
inline constexpr int kSize = 512;
static_assert(kIdentifier + regid::kSize == kCharset);
static_assert(kCharset + charspec::kSize == kLogicalVolumeId);
static_assert(kLogicalVolumeId + 128 + 108 == kImplementation);
}  // namespace iuvd

// Partition descriptor (ECMA-167 3/10.5), 512 bytes.
namespace pd {
inline constexpr int kSequenceNumber = 16;
inline constexpr int kFlags = 20;
inline constexpr int kNumber = 22;
inline constexpr int kContents = 24;  // regid "+NSR02"
inline constexpr int kAccessType = 184;
inline constexpr int kStart = 188;
inline constexpr int kLength = 192;
inline constexpr int kImplementation = 196;
inline constexpr int kSize = 512;
static_assert(kContents + regid::kSize + 128 == kAccessType);
}  // namespace pd

// Logical volume descriptor (ECMA-167 3/10.6) with one type 1 partition
// map (3/10.7.2); 446 bytes.
namespace lvd {
inline constexpr int kSequenceNumber = 16;
inline constexpr int kCharset = 20;
inline constexpr int kLogicalVolumeId = 84;  // d-string 128
inline constexpr int kBlockSize = 212;
inline constexpr int kDomain = 216;          // regid
inline constexpr int kFileSetLocation = 248; // long_ad
inline constexpr int kMapTableLength = 264;
inline constexpr int kMapCount = 268;
inline constexpr int kImplementation = 272;
inline constexpr int kIntegrityLength = 432;
inline constexpr int kIntegrityLocation = 436;
inline constexpr int kMapType = 440;
inline constexpr int kMapLength = 441;
inline constexpr int kMapVolumeSequence = 442;
inline constexpr int kMapPartition = 444;
inline constexpr int kMapSize = 6;
inline constexpr int kSize = 446;
static_assert(kCharset + charspec::kSize == kLogicalVolumeId);
static_assert(kDomain + regid::kSize == kFileSetLocation);
static_assert(kImplementation + regid::kSize + 128 == kIntegrityLength);
static_assert(kMapType + kMapSize == kSize);
}  // namespace lvd

// Unallocated space descriptor (ECMA-167 3/10.8), 24 bytes.
namespace usd {
inline constexpr int kSequenceNumber = 16;
inline constexpr int kCount = 20;
inline constexpr int kSize = 24;
}  // namespace usd

// Terminating descriptor (ECMA-167 3/10.9).
namespace td {
inline constexpr int kSize = 512;
}

// Logical volume integrity descriptor (ECMA-167 3/10.10) with the UDF
// implementation use area; 134 bytes.
namespace lvid {
inline constexpr int kRecordingTime = 16;
inline constexpr int kType = 28;
inline constexpr int kNextExtent = 32;   // 8
inline constexpr int kNextUniqueId = 40; // 8 (first 8 of the 32-byte header)
inline constexpr int kPartitionCount = 72;
inline constexpr int kImplUseLength = 76;
inline constexpr int kFreeSpaceTable = 80;
inline constexpr int kSizeTable = 84;
inline constexpr int kImplementation = 88;
inline constexpr int kFileCount = 120;
inline constexpr int kDirCount = 124;
inline constexpr int kMinReadRevision = 128;
inline constexpr int kMinWriteRevision = 130;
inline constexpr int kMaxWriteRevision = 132;
inline constexpr int kSize = 134;
inline constexpr uint32_t kImplUseSize = 46;
static_assert(kRecordingTime + timestamp::kSize == kType);
static_assert(kImplementation + regid::kSize == kFileCount);
static_assert(kSize - kImplementation == int(kImplUseSize));
}  // namespace lvid

// Anchor volume descriptor pointer (ECMA-167 3/10.2), 512 bytes.
namespace avdp {
inline constexpr int kMainLength = 16;
inline constexpr int kMainLocation = 20;
inline constexpr int kReserveLength = 24;
inline constexpr int kReserveLocation = 28;
inline constexpr int kSize = 512;
}  // namespace avdp

// File set descriptor (ECMA-167 4/14.1), 512 bytes.
namespace fsd {
inline constexpr int kRecordingTime = 16;
inline constexpr int kInterchangeLevel = 28;
inline constexpr int kMaxInterchangeLevel = 30;
inline constexpr int kCharsetList = 32;
inline constexpr int kMaxCharsetList = 36;
inline constexpr int kLogicalVolumeCharset = 48;
inline constexpr int kLogicalVolumeId = 112;  // d-string 128
inline constexpr int kFileSetCharset = 240;
inline constexpr int kFileSetId = 304;        // d-string 32
inline constexpr int kRootIcb = 400;          // long_ad
inline constexpr int kDomain = 416;           // regid
inline constexpr int kSize = 512;
static_assert(kLogicalVolumeCharset + charspec::kSize == kLogicalVolumeId);
static_assert(kFileSetId + 32 + 64 == kRootIcb);
static_assert(kRootIcb + long_ad::kSize == kDomain);
}  // namespace fsd

// File entry (ECMA-167 4/14.9) with its ICB tag (4/14.6); the allocation
// descriptors follow at kAllocation.
namespace fe {
inline constexpr int kPriorEntries = 16;
inline constexpr int kStrategyType = 20;
inline constexpr int kStrategyParameter = 22;
inline constexpr int kMaxEntries = 24;
inline constexpr int kFileType = 27;
inline constexpr int kParentIcb = 28;  // 6
inline constexpr int kIcbFlags = 34;
inline constexpr int kUid = 36;
inline constexpr int kGid = 40;
inline constexpr int kPermissions = 44;
inline constexpr int kLinkCount = 48;
inline constexpr int kInformationLength = 56;  // 8
inline constexpr int kBlocksRecorded = 64;     // 8
inline constexpr int kAccessTime = 72;
inline constexpr int kModificationTime = 84;
inline constexpr int kAttributeTime = 96;
inline constexpr int kCheckpoint = 108;
inline constexpr int kExtendedAttrIcb = 112;  // long_ad
inline constexpr int kImplementation = 128;
inline constexpr int kUniqueId = 160;  // 8
inline constexpr int kExtendedAttrLength = 168;
inline constexpr int kAllocationLength = 172;
inline constexpr int kAllocation = 176;
inline constexpr uint8_t kTypeDirectory = 4;
inline constexpr uint8_t kTypeFile = 5;
/// Short allocation descriptors, non-relocatable, archive, contiguous.
inline constexpr uint16_t kFlags = 0x230;
/// Read for owner, group and others.
inline constexpr uint32_t kPermissionsReadOnly = 0x1084;
static_assert(kAccessTime + timestamp::kSize == kModificationTime);
static_assert(kCheckpoint + 4 + long_ad::kSize == kImplementation);
static_assert(kImplementation + regid::kSize == kUniqueId);
/// The one-extent entry of the classic layout.
static_assert(kAllocation + short_ad::kSize == 184);
}  // namespace fe

// File identifier descriptor (ECMA-167 4/14.4).
namespace fid {
inline constexpr int kVersion = 16;
inline constexpr int kCharacteristics = 18;
inline constexpr int kIdentifierLength = 19;
inline constexpr int kIcb = 20;  // long_ad
inline constexpr int kUniqueId = 32;  // in the long_ad's implementation use
inline constexpr int kImplUseLength = 36;
inline constexpr int kIdentifier = 38;
inline constexpr uint8_t kDirectory = 0x02;
inline constexpr uint8_t kParent = 0x08;
static_assert(kIcb + long_ad::kSize == kImplUseLength);
static_assert(kIcb + 12 == kUniqueId);
}  // namespace fid

}  // namespace udf
