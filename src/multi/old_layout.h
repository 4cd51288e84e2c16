// Byte layout of what the previous-session reader looks at besides the
// directory records (named in tree/tree.h) and the System Use entries (named
// in rock/susp_layout.h).
#pragma once

#include <cstdint>

// ECMA-119 8.4: primary volume descriptor, byte offsets.
namespace old_pvd {
inline constexpr int kType = 0;           // 1 byte, 1 for a primary descriptor
inline constexpr int kIdentifier = 1;     // "CD001"
inline constexpr int kVolumeSetSize = 120;  // 16-bit both byte orders
inline constexpr int kBlockSize = 128;    // 16-bit both byte orders
inline constexpr int kRootRecord = 156;   // 34-byte directory record
inline constexpr int kRootRecordSize = 34;
inline constexpr uint8_t kPrimary = 1;
/// Sectors tried from the session start before giving up.
inline constexpr uint32_t kSearchLimit = 100;
}  // namespace old_pvd

// CD-XA system use record (14 bytes) that some discs put in front of the
// Rock Ridge entries of every record.
namespace old_xa {
inline constexpr int kSize = 14;
inline constexpr int kSignature = 6;  // "XA"
inline constexpr int kZero = 9;
}  // namespace old_xa

// Rock Ridge signatures found in an old area (old_rr_signatures).
inline constexpr uint32_t OLD_RR_PX = 0x01;
inline constexpr uint32_t OLD_RR_PN = 0x02;
inline constexpr uint32_t OLD_RR_SL = 0x04;
inline constexpr uint32_t OLD_RR_NM = 0x08;
inline constexpr uint32_t OLD_RR_CL = 0x10;
inline constexpr uint32_t OLD_RR_PL = 0x20;
inline constexpr uint32_t OLD_RR_RE = 0x40;
inline constexpr uint32_t OLD_RR_TF = 0x80;
inline constexpr uint32_t OLD_RR_SP = 0x400;
inline constexpr uint32_t OLD_RR_AA = 0x800;
