// Byte layouts of the Macintosh metadata files that Unix file servers keep
// beside (or inside) their files. Numbers are big-endian throughout.
//
// Sources: RFC 1740 (AppleSingle/AppleDouble), the MacBinary II and III
// notes, "Inside Macintosh: Files" (FInfo, FXInfo, DInfo, DXInfo; dates in
// seconds since 1904), and the servers' own published layouts for CAP,
// EtherShare/UShare, PC Exchange, XINET/SGI and Services for Macintosh.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mac_layout {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/// Finder information of a file (Inside Macintosh: Files, FInfo), 16 bytes,
/// followed in most conventions by the 16 bytes of FXInfo.
namespace file_finder {
inline constexpr size_t kType = 0;      // 4 characters
inline constexpr size_t kCreator = 4;   // 4 characters
inline constexpr size_t kFlags = 8;     // 16-bit Finder flags
inline constexpr size_t kVertical = 10;
inline constexpr size_t kHorizontal = 12;
inline constexpr size_t kFolder = 14;
inline constexpr size_t kSize = 16;
}  // namespace file_finder

/// Finder information of a folder (DInfo, then the first words of DXInfo).
namespace dir_finder {
inline constexpr size_t kRect = 0;  // top, left, bottom, right
inline constexpr size_t kFlags = 8;
inline constexpr size_t kVertical = 10;
inline constexpr size_t kHorizontal = 12;
inline constexpr size_t kView = 14;
inline constexpr size_t kExtra = 16;  // two more words, from DXInfo
inline constexpr size_t kSize = 20;
}  // namespace dir_finder

/// The flag "has been inited" (kHasBeenInited): the Finder placed the icon.
/// It only means something together with the icon position.
inline constexpr uint16_t kHasBeenInited = 0x0100;

/// The whole Finder record kept by AppleDouble/AppleSingle entry 9 and others.
inline constexpr size_t kFinderRecordSize = 32;

/// Macintosh dates count seconds from 1904-01-01 (local time); AppleSingle
/// and AppleDouble version 2 count from 2000-01-01.
inline constexpr int64_t kMacEpochOffset = 2082844800;
inline constexpr int64_t kY2kEpochOffset = 946684800;

/// CAP (Columbia AppleTalk Package) ".finderinfo/NAME": the Finder record
/// at 0, then the CAP fields.
namespace cap {
inline constexpr size_t kReadSize = 299;
inline constexpr size_t kMagic = 34;  // 0xFF
inline constexpr uint8_t kMagicValue = 0xFF;
inline constexpr size_t kVersion = 36;  // 0xDA
inline constexpr uint8_t kVersionValue = 0xDA;
inline constexpr size_t kNameFlags = 37;  // bit 0x02: a name is stored
inline constexpr uint8_t kHasName = 0x02;
inline constexpr size_t kName = 51;
inline constexpr size_t kNameSize = 32;
inline constexpr size_t kDateFlags = 285;  // 0x02 creation, 0x01 modification date stored
inline constexpr uint8_t kHasCreateDate = 0x02;
inline constexpr uint8_t kHasModifyDate = 0x01;
inline constexpr size_t kCreateDate = 287;
inline constexpr size_t kModifyDate = 291;
}  // namespace cap

/// AppleSingle and AppleDouble (RFC 1740 section 3): a 26-byte header, then
/// 12-byte entry descriptors.
namespace apple_double {
inline constexpr uint32_t kSingleMagic = 0x00051600;
inline constexpr uint32_t kDoubleMagic = 0x00051607;
inline constexpr uint32_t kVersion1 = 0x00010000;
inline constexpr uint32_t kVersion2 = 0x00020000;
inline constexpr size_t kMagic = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kEntryCount = 24;
inline constexpr size_t kHeaderSize = 26;
inline constexpr size_t kEntrySize = 12;  // id, offset, length
inline constexpr size_t kEntryId = 0;
inline constexpr size_t kEntryOffset = 4;
inline constexpr size_t kEntryLength = 8;
// Entry ids (RFC 1740 section 3.2).
inline constexpr uint32_t kDataFork = 1;
inline constexpr uint32_t kResourceFork = 2;
inline constexpr uint32_t kRealName = 3;
inline constexpr uint32_t kFileInfo = 7;  // Macintosh file info (version 1; Netatalk keeps dates here)
inline constexpr uint32_t kDates = 8;     // file dates info
inline constexpr uint32_t kFinderInfo = 9;
inline constexpr size_t kNameKeep = 64;
inline constexpr size_t kDatesKeep = 16;
/// The bytes of the file an in-file recogniser looks at.
inline constexpr size_t kHeadRead = 259;
}  // namespace apple_double

/// MacBinary II/III: a 128-byte header, the data fork, then the resource
/// fork, each padded to a multiple of 128 bytes.
namespace macbinary {
inline constexpr size_t kHeaderSize = 128;
inline constexpr size_t kOldVersion = 0;  // zero
inline constexpr size_t kNameLength = 1;  // 1..63
inline constexpr size_t kName = 2;
inline constexpr size_t kMaxNameLength = 63;
inline constexpr size_t kType = 65;
inline constexpr size_t kCreator = 69;
inline constexpr size_t kFlagsHigh = 73;
inline constexpr size_t kZero1 = 74;  // zero
inline constexpr size_t kVertical = 75;
inline constexpr size_t kHorizontal = 77;
inline constexpr size_t kZero2 = 82;  // zero
inline constexpr size_t kDataLength = 83;
inline constexpr size_t kResourceLength = 87;
inline constexpr size_t kCreateDate = 91;
inline constexpr size_t kModifyDate = 95;
inline constexpr size_t kFlagsLow = 101;
inline constexpr size_t kPadding = 128;
}  // namespace macbinary

/// Helios EtherShare ".rsrc/NAME": a 512-byte header, then the resource
/// fork. IPT UShare keeps its own header in the same place.
namespace ethershare {
inline constexpr size_t kHeaderSize = 512;
inline constexpr size_t kFinder = 0;
inline constexpr size_t kCreateDate = 40;
inline constexpr size_t kModifyDate = 52;
inline constexpr size_t kUshareMinimum = 64;
inline constexpr size_t kUshareMagic = 0;  // 32-bit 0x03681093
inline constexpr uint32_t kUshareMagicValue = 0x03681093;
inline constexpr size_t kUshareVersion = 8;  // 16-bit 0x0102
inline constexpr uint16_t kUshareVersionValue = 0x0102;
inline constexpr size_t kUshareCreateDate = 24;
inline constexpr size_t kUshareFinder = 32;
}  // namespace ethershare

/// PC Exchange "FINDER.DAT": 92-byte records packed per cluster.
namespace exchange {
inline constexpr size_t kRecordSize = 92;
inline constexpr size_t kNameLength = 0;  // 0: an unused record
inline constexpr size_t kName = 1;
inline constexpr size_t kMaxName = 31;
inline constexpr size_t kFinder = 32;
inline constexpr size_t kShortName = 80;  // 8 characters, blank-padded
inline constexpr size_t kShortNameSize = 8;
inline constexpr size_t kExtension = 88;  // 3 characters, blank-padded
inline constexpr size_t kExtensionSize = 3;
}  // namespace exchange

/// XINET/SGI ".HSancillary": 300-byte records.
namespace xinet {
inline constexpr size_t kRecordSize = 300;
inline constexpr size_t kFinder = 8;
inline constexpr size_t kName = 254;
inline constexpr size_t kMaxName = 31;
}  // namespace xinet

/// Services for Macintosh "NAME:Afp_AfpInfo" stream: 60 bytes.
namespace sfm {
inline constexpr size_t kSize = 60;
inline constexpr uint8_t kSignature[4] = {'A', 'F', 'P', 0};
inline constexpr uint8_t kVersion[4] = {0, 0, 1, 0};
inline constexpr size_t kFinder = 16;
}  // namespace sfm

}  // namespace mac_layout
