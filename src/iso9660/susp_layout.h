// Byte layout of the System Use entries this program writes and reads: the SUSP framing
// entries (SP, CE, ER, ST), the Rock Ridge entries (RR, PX, PN, SL, NM, TF, RE,
// PL, CL), Apple's AA and the zisofs ZF marker. Offsets count from the first
// byte of the entry; multi-byte numbers are both-byte-order (ECMA-119 7.3.3).
#pragma once

#include <cstdint>

namespace susp {

// SUSP 4.1: header of every System Use entry.
inline constexpr int kSignature = 0;  // 2 letters
inline constexpr int kLength = 2;     // 1 byte, the whole entry
inline constexpr int kVersion = 3;    // 1 byte
inline constexpr int kHeaderSize = 4;
/// The length byte caps every entry.
inline constexpr int kMaxEntryLength = 255;

// SUSP 5.1: CE, continuation area.
namespace ce {
inline constexpr int kLength = 28;
inline constexpr int kExtent = 4;               // sector of the continuation part
inline constexpr int kOffset = 12;              // byte offset in that sector
inline constexpr int kContinuationLength = 20;  // bytes of the continuation part
static_assert(kExtent == kHeaderSize && kOffset == kExtent + 8);
static_assert(kContinuationLength == kOffset + 8 && kLength == kContinuationLength + 8);
}  // namespace ce

// SUSP 5.3: SP, the indicator at the start of the root's "." area.
namespace sp {
inline constexpr int kLength = 7;
inline constexpr int kCheck = 4;  // 0xBE 0xEF
inline constexpr int kSkip = 6;   // bytes skipped in front of every area
static_assert(kCheck == 4 && kSkip == kCheck + 2 && kLength == kSkip + 1);
inline constexpr uint8_t kCheckBytes[2] = {0xBE, 0xEF};
}  // namespace sp

// SUSP 5.4: ST, terminator of an area.
inline constexpr char kTerminator[] = "ST";

// SUSP 5.5: ER, extension reference.
namespace er {
inline constexpr int kIdentifierLength = 4;
inline constexpr int kDescriptorLength = 5;
inline constexpr int kSourceLength = 6;
inline constexpr int kExtensionVersion = 7;
inline constexpr int kTexts = 8;  // identifier, descriptor, source, unterminated
}  // namespace er

}  // namespace susp

namespace rrip {

inline constexpr uint8_t kVersion = 1;

// RRIP 1.09 4.1.7: RR, which Rock Ridge entries the area holds.
namespace rr {
inline constexpr int kLength = 5;
inline constexpr int kFlags = 4;
inline constexpr uint8_t kHasPX = 0x01;
inline constexpr uint8_t kHasPN = 0x02;
inline constexpr uint8_t kHasSL = 0x04;
inline constexpr uint8_t kHasNM = 0x08;
inline constexpr uint8_t kHasCL = 0x10;
inline constexpr uint8_t kHasPL = 0x20;
inline constexpr uint8_t kHasRE = 0x40;
inline constexpr uint8_t kHasTF = 0x80;
}  // namespace rr

// RRIP 4.1.1: PX, POSIX file attributes.
namespace px {
inline constexpr int kLength = 36;
inline constexpr int kMode = 4;
inline constexpr int kLinks = 12;
inline constexpr int kUid = 20;
inline constexpr int kGid = 28;
static_assert(kMode == 4 && kLinks == kMode + 8 && kUid == kLinks + 8 && kGid == kUid + 8 && kLength == kGid + 8);
}  // namespace px

// RRIP 4.1.2: PN, device number.
namespace pn {
inline constexpr int kLength = 20;
inline constexpr int kHigh = 4;  // major
inline constexpr int kLow = 12;  // minor
static_assert(kLow == kHigh + 8 && kLength == kLow + 8);
}  // namespace pn

// RRIP 4.1.3: SL, symbolic link, and its component records (4.1.3.1).
namespace sl {
inline constexpr int kHeaderSize = 5;
inline constexpr int kFlags = 4;
inline constexpr int kComponents = 5;
inline constexpr uint8_t kContinues = 0x01;
// Component record.
inline constexpr int kComponentFlags = 0;
inline constexpr int kComponentLength = 1;
inline constexpr int kComponentText = 2;
inline constexpr int kComponentHeaderSize = 2;
inline constexpr uint8_t kComponentContinues = 0x01;
inline constexpr uint8_t kCurrent = 0x02;
inline constexpr uint8_t kParent = 0x04;
inline constexpr uint8_t kRoot = 0x08;
}  // namespace sl

// RRIP 4.1.4: NM, alternate name.
namespace nm {
inline constexpr int kHeaderSize = 5;
inline constexpr int kFlags = 4;
inline constexpr int kName = 5;
inline constexpr uint8_t kContinues = 0x01;
}  // namespace nm

// RRIP 4.1.5: CL (4.1.5.1), PL (4.1.5.2) and RE (4.1.5.3), relocated directories.
namespace cl {
inline constexpr int kLength = 12;
inline constexpr int kExtent = 4;
static_assert(kLength == kExtent + 8);
}  // namespace cl
namespace pl {
inline constexpr int kLength = 12;
inline constexpr int kExtent = 4;
static_assert(kLength == kExtent + 8);
}  // namespace pl
namespace re {
inline constexpr int kLength = 4;
}  // namespace re

// RRIP 4.1.6: TF, time stamps, each in the 7-byte form of ECMA-119 9.1.5.
namespace tf {
inline constexpr int kLength = 26;
inline constexpr int kFlags = 4;
inline constexpr int kModify = 5;
inline constexpr int kAccess = 12;
inline constexpr int kAttributes = 19;
inline constexpr int kStampSize = 7;
/// Modification, access and attribute-change times are recorded.
inline constexpr uint8_t kRecorded = 0x0E;
static_assert(kModify == kFlags + 1 && kAccess == kModify + kStampSize);
static_assert(kAttributes == kAccess + kStampSize && kLength == kAttributes + kStampSize);
}  // namespace tf

}  // namespace rrip

// Apple ISO 9660 extensions: AA, Macintosh type, creator and Finder flags.
namespace aa {
inline constexpr int kLength = 14;
inline constexpr uint8_t kVersion = 2;
inline constexpr int kType = 4;
inline constexpr int kCreator = 8;
inline constexpr int kFinderFlags = 12;  // high byte first
static_assert(kCreator == kType + 4 && kFinderFlags == kCreator + 4 && kLength == kFinderFlags + 2);
}  // namespace aa

// zisofs: ZF entry and the header at the start of a compressed file.
namespace zf {
inline constexpr int kLength = 16;
inline constexpr int kAlgorithm = 4;  // "pz"
inline constexpr int kHeaderSize = 6;
inline constexpr int kBlockLog = 7;
inline constexpr int kUncompressedSize = 8;
}  // namespace zf
namespace zisofs_file {
inline constexpr uint8_t kMagic[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
inline constexpr int kUncompressedSize = 8;  // little-endian 32 bits
inline constexpr int kHeaderSize = 12;
inline constexpr int kBlockLog = 13;
inline constexpr int kHeadBytes = 16;
}  // namespace zisofs_file

