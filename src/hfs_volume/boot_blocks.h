// The boot blocks of the HFS volume (its logical blocks 0 and 1). Without
// -auto and -boot-hfs-file they are zero: the volume is no startup disk.
// With -boot-hfs-file they are the first 1024 bytes of that file. With
// -auto the startup program's name field (bbHelloName) names the file of
// the root folder that QuickTime's AutoStart opens when the disc is
// mounted; the boot blocks then carry the standard header without boot
// code (bbEntry and bbVersion zero, so that the ROM's own boot code, which
// looks for the System file, decides), or the header of the boot file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hfs_volume/hfs_format.h"

namespace hfs_volume {

using boot_block_bytes = std::array<uint8_t, boot::kSize>;

/// The standard boot block header (the names and sizes Inside Macintosh
/// gives as typical values), without boot code.
boot_block_bytes standard_boot_blocks();

/// Writes name (1 to 15 bytes, Macintosh character set) into the startup
/// program field.
void set_autostart_name(boot_block_bytes& blocks, const std::string& name);

/// Whether bytes read from a boot file can be the volume's boot blocks:
/// nullptr, or what is wrong ("is shorter than ...", "does not start ...").
const char* boot_file_fault(const uint8_t* bytes, uint64_t length);

}  // namespace hfs_volume
