// Byte layout of what the previous-session reader looks at besides the
// directory records (iso9660/directory_record.h) and the System Use entries
// (iso9660/susp_layout.h).
#pragma once

#include <cstdint>

#include "iso9660/volume_descriptor.h"

// The descriptor itself is laid out in iso9660/volume_descriptor.h (pvd::).
namespace old_pvd {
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
