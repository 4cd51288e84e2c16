// On-disc structures of an HFS volume and of the Apple partition map that
// holds it (Inside Macintosh: Files, chapter 2 "Data Organization on
// Volumes"; Inside Macintosh: Devices, chapter 3 "The Partition Map").
// Every multi-byte number is big-endian. Offsets are in bytes from the start
// of the structure they name.
#pragma once

#include <cstdint>

namespace hfs_volume {

/// HFS addresses the volume in 512-byte logical blocks.
inline constexpr uint32_t kLogicalBlock = 512;
inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint32_t kBlocksPerSector = kSectorSize / kLogicalBlock;

// --- Apple partition map (Devices 3-25 "Driver Descriptor Record", 3-26
// "Partition Map Entry"), one structure per 512-byte block.
namespace ddr {
inline constexpr uint16_t kSignature = 0x4552;  // "ER"
inline constexpr uint32_t sbSig = 0;            // 2
inline constexpr uint32_t sbBlkSize = 2;        // 2: bytes per device block
inline constexpr uint32_t sbBlkCount = 4;       // 4: device blocks
inline constexpr uint32_t sbDevType = 8;        // 2
inline constexpr uint32_t sbDevId = 10;         // 2
inline constexpr uint32_t sbData = 12;          // 4
inline constexpr uint32_t sbDrvrCount = 16;     // 2: driver descriptors that follow
/// Bytes 446-511 of block 0 are where a PC master boot record keeps its
/// partition table and signature; the descriptor never reaches them, so an
/// MBR (CHRP, PReP) can share the block.
inline constexpr uint32_t kFreeFrom = 446;
}  // namespace ddr

namespace pm {
inline constexpr uint16_t kSignature = 0x504D;  // "PM"
inline constexpr uint32_t pmSig = 0;            // 2
inline constexpr uint32_t pmSigPad = 2;         // 2
inline constexpr uint32_t pmMapBlkCnt = 4;      // 4: entries in the map
inline constexpr uint32_t pmPyPartStart = 8;    // 4: first block of the partition
inline constexpr uint32_t pmPartBlkCnt = 12;    // 4: blocks in the partition
inline constexpr uint32_t pmPartName = 16;      // 32: name, NUL-padded
inline constexpr uint32_t pmParType = 48;       // 32: type, NUL-padded
inline constexpr uint32_t pmLgDataStart = 80;   // 4: first data block in the partition
inline constexpr uint32_t pmDataCnt = 84;       // 4: data blocks
inline constexpr uint32_t pmPartStatus = 88;    // 4
inline constexpr uint32_t kNameSize = 32;
// pmPartStatus bits: valid, allocated, in use, readable, writable.
inline constexpr uint32_t kStatusValid = 0x01;
inline constexpr uint32_t kStatusAllocated = 0x02;
inline constexpr uint32_t kStatusInUse = 0x04;
inline constexpr uint32_t kStatusReadable = 0x10;
inline constexpr uint32_t kStatusWritable = 0x20;
}  // namespace pm

// --- Boot blocks (Files 2-57 "Boot Blocks"): logical blocks 0 and 1 of the
// volume. A header of startup parameters, then boot code. The System file,
// the shell, debuggers, startup screen, startup program and scrap file are
// named by Str15 fields.
namespace boot {
inline constexpr uint16_t kSignature = 0x4C4B;  // "LK"
inline constexpr uint32_t bbID = 0;             // 2
inline constexpr uint32_t bbEntry = 2;          // 4: entry point of the boot code
inline constexpr uint32_t bbVersion = 6;        // 2: flag byte and version
inline constexpr uint32_t bbPageFlags = 8;      // 2
inline constexpr uint32_t bbSysName = 10;       // 16: the System file
inline constexpr uint32_t bbShellName = 26;     // 16: the shell (Finder)
inline constexpr uint32_t bbDbg1Name = 42;      // 16: first debugger
inline constexpr uint32_t bbDbg2Name = 58;      // 16: second debugger
inline constexpr uint32_t bbScreenName = 74;    // 16: startup screen
inline constexpr uint32_t bbHelloName = 90;     // 16: startup program
inline constexpr uint32_t bbScrapName = 106;    // 16: system scrap file
inline constexpr uint32_t bbCntFCBs = 122;      // 2: file control blocks
inline constexpr uint32_t bbCntEvts = 124;      // 2: event queue elements
inline constexpr uint32_t bb128KSHeap = 126;    // 4: system heap, 128K Macintosh
inline constexpr uint32_t bb256KSHeap = 130;    // 4
inline constexpr uint32_t bbSysHeapSize = 134;  // 4: system heap, other machines
inline constexpr uint32_t kHeaderSize = 148;
inline constexpr uint32_t kNameSize = 16;       // Str15: length byte, 15 bytes
inline constexpr uint32_t kMaxNameLength = 15;
inline constexpr uint32_t kSize = 1024;         // both blocks
}  // namespace boot

// --- Master directory block (Files 2-60 "Master Directory Blocks"), logical
// block 2 of the volume; its copy, the alternate, is the next-to-last block.
namespace mdb {
inline constexpr uint16_t kSignature = 0x4244;  // "BD"
inline constexpr uint32_t kBlock = 2;
inline constexpr uint32_t drSigWord = 0;     // 2
inline constexpr uint32_t drCrDate = 2;      // 4
inline constexpr uint32_t drLsMod = 6;       // 4
inline constexpr uint32_t drAtrb = 10;       // 2
inline constexpr uint32_t drNmFls = 12;      // 2: files in the root folder
inline constexpr uint32_t drVBMSt = 14;      // 2: first block of the volume bitmap
inline constexpr uint32_t drAllocPtr = 16;   // 2
inline constexpr uint32_t drNmAlBlks = 18;   // 2: allocation blocks
inline constexpr uint32_t drAlBlkSiz = 20;   // 4: bytes per allocation block
inline constexpr uint32_t drClpSiz = 24;     // 4
inline constexpr uint32_t drAlBlSt = 28;     // 2: first block of allocation block 0
inline constexpr uint32_t drNxtCNID = 30;    // 4
inline constexpr uint32_t drFreeBks = 34;    // 2
inline constexpr uint32_t drVN = 36;         // 28: Str27 volume name
inline constexpr uint32_t drVolBkUp = 64;    // 4
inline constexpr uint32_t drVSeqNum = 68;    // 2
inline constexpr uint32_t drWrCnt = 70;      // 4
inline constexpr uint32_t drXTClpSiz = 74;   // 4
inline constexpr uint32_t drCTClpSiz = 78;   // 4
inline constexpr uint32_t drNmRtDirs = 82;   // 2: folders in the root folder
inline constexpr uint32_t drFilCnt = 84;     // 4
inline constexpr uint32_t drDirCnt = 88;     // 4
inline constexpr uint32_t drFndrInfo = 92;   // 32: [0] is the blessed folder
inline constexpr uint32_t drVCSize = 124;    // 2
inline constexpr uint32_t drVBMCSize = 126;  // 2
inline constexpr uint32_t drCtlCSize = 128;  // 2
inline constexpr uint32_t drXTFlSize = 130;  // 4
inline constexpr uint32_t drXTExtRec = 134;  // 12
inline constexpr uint32_t drCTFlSize = 146;  // 4
inline constexpr uint32_t drCTExtRec = 150;  // 12
inline constexpr uint32_t kSize = 162;
// drAtrb bits: the volume was unmounted cleanly; software lock.
inline constexpr uint16_t kUnmounted = 0x0100;
inline constexpr uint16_t kSoftwareLock = 0x8000;
inline constexpr uint32_t kMaxNameLength = 27;
}  // namespace mdb

/// One extent descriptor (Files 2-73): first allocation block, block count.
inline constexpr uint32_t kExtentSize = 4;
inline constexpr uint32_t kExtentRecordSize = 3 * kExtentSize;

// --- B*-tree nodes (Files 2-65 "B*-Trees").
namespace node {
inline constexpr uint32_t kSize = 512;
inline constexpr uint32_t ndFLink = 0;    // 4
inline constexpr uint32_t ndBLink = 4;    // 4
inline constexpr uint32_t ndType = 8;     // 1 (signed)
inline constexpr uint32_t ndNHeight = 9;  // 1
inline constexpr uint32_t ndNRecs = 10;   // 2
inline constexpr uint32_t ndResv2 = 12;   // 2
inline constexpr uint32_t kDescriptorSize = 14;
inline constexpr uint8_t kIndex = 0x00;
inline constexpr uint8_t kHeader = 0x01;
inline constexpr uint8_t kMap = 0x02;
inline constexpr uint8_t kLeaf = 0xFF;  // -1
}  // namespace node

/// The header record (Files 2-69), first record of node 0.
namespace header {
inline constexpr uint32_t bthDepth = 0;     // 2
inline constexpr uint32_t bthRoot = 2;      // 4
inline constexpr uint32_t bthNRecs = 6;     // 4: leaf records
inline constexpr uint32_t bthFNode = 10;    // 4: first leaf node
inline constexpr uint32_t bthLNode = 14;    // 4: last leaf node
inline constexpr uint32_t bthNodeSize = 18; // 2
inline constexpr uint32_t bthKeyLen = 20;   // 2: maximum key length
inline constexpr uint32_t bthNNodes = 22;   // 4
inline constexpr uint32_t bthFree = 26;     // 4
inline constexpr uint32_t kSize = 106;      // with 76 reserved bytes
/// The header node holds the header record, a 128-byte user record and the
/// map record that takes the rest (before the four record offsets).
inline constexpr uint32_t kUserRecordSize = 128;
inline constexpr uint32_t kMapRecordSize =
    node::kSize - node::kDescriptorSize - kSize - kUserRecordSize - 4 * 2;  // 256
/// A map node's one record takes the node less its descriptor, the two
/// offsets and two spare bytes (the size Apple's own volumes use; hfsutils
/// calls a 494-byte record a malformed map node).
inline constexpr uint32_t kMapNodeRecordSize = node::kSize - node::kDescriptorSize - 2 * 2 - 2;  // 492
}  // namespace header

// --- Catalog file (Files 2-74 "Catalog File").
namespace catalog {
/// Key: length byte, reserved byte, parent ID (4), name as Str31.
inline constexpr uint32_t ckrKeyLen = 0;
inline constexpr uint32_t ckrResrv1 = 1;
inline constexpr uint32_t ckrParID = 2;
inline constexpr uint32_t ckrCName = 6;
inline constexpr uint16_t kMaxKeyLength = 37;  // the length byte of a full key
inline constexpr uint32_t kMaxNameLength = 31;
/// Keys in index nodes always take the full length.
inline constexpr uint32_t kIndexKeySize = kMaxKeyLength + 1;

inline constexpr uint8_t kFolderRecord = 1;
inline constexpr uint8_t kFileRecord = 2;
inline constexpr uint8_t kFolderThread = 3;

// Folder record (cdrFldrRec).
inline constexpr uint32_t dirFlags = 2;     // 2
inline constexpr uint32_t dirVal = 4;       // 2: valence
inline constexpr uint32_t dirDirID = 6;     // 4
inline constexpr uint32_t dirCrDat = 10;    // 4
inline constexpr uint32_t dirMdDat = 14;    // 4
inline constexpr uint32_t dirBkDat = 18;    // 4
inline constexpr uint32_t dirUsrInfo = 22;  // 16: DInfo
inline constexpr uint32_t dirFndrInfo = 38; // 16: DXInfo
inline constexpr uint32_t kFolderSize = 70;

// File record (cdrFilRec).
inline constexpr uint32_t filFlags = 2;      // 1
inline constexpr uint32_t filTyp = 3;        // 1
inline constexpr uint32_t filUsrWds = 4;     // 16: FInfo
inline constexpr uint32_t filFlNum = 20;     // 4
inline constexpr uint32_t filStBlk = 24;     // 2
inline constexpr uint32_t filLgLen = 26;     // 4
inline constexpr uint32_t filPyLen = 30;     // 4
inline constexpr uint32_t filRStBlk = 34;    // 2
inline constexpr uint32_t filRLgLen = 36;    // 4
inline constexpr uint32_t filRPyLen = 40;    // 4
inline constexpr uint32_t filCrDat = 44;     // 4
inline constexpr uint32_t filMdDat = 48;     // 4
inline constexpr uint32_t filBkDat = 52;     // 4
inline constexpr uint32_t filFndrInfo = 56;  // 16: FXInfo
inline constexpr uint32_t filClpSize = 72;   // 2
inline constexpr uint32_t filExtRec = 74;    // 12
inline constexpr uint32_t filRExtRec = 86;   // 12
inline constexpr uint32_t kFileSize = 102;

// Thread record (cdrThdRec), keyed by the folder's own ID and an empty name.
inline constexpr uint32_t thdParID = 10;  // 4
inline constexpr uint32_t thdCName = 14;  // 32: Str31
inline constexpr uint32_t kThreadSize = 46;

// Finder information (Files 2-... FInfo, DInfo; Macintosh Toolbox Essentials 7-47).
inline constexpr uint32_t fdType = 0;       // 4
inline constexpr uint32_t fdCreator = 4;    // 4
inline constexpr uint32_t fdFlags = 8;      // 2
inline constexpr uint32_t fdLocation = 10;  // 4: vertical, horizontal
inline constexpr uint32_t frRect = 0;       // 8: DInfo window rectangle
inline constexpr uint32_t frFlags = 8;      // 2: DInfo flags
inline constexpr uint32_t frLocation = 10;  // 4
inline constexpr uint32_t frView = 14;      // 2
inline constexpr uint32_t frScroll = 0;     // 4: DXInfo scroll position
inline constexpr uint16_t kIsInvisible = 0x4000;
}  // namespace catalog

/// Extents overflow file key: length byte 7, fork type, file ID, first block.
namespace extents {
inline constexpr uint16_t kMaxKeyLength = 7;
}

/// Catalog node IDs with fixed meaning (Files 2-74).
inline constexpr uint32_t kRootParentID = 1;
inline constexpr uint32_t kRootFolderID = 2;
inline constexpr uint32_t kExtentsFileID = 3;
inline constexpr uint32_t kCatalogFileID = 4;
inline constexpr uint32_t kFirstUserID = 16;

}  // namespace hfs_volume
