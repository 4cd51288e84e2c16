// The boot blocks of the run's HFS volume: -boot-hfs-file gives them, -auto
// names the file QuickTime's AutoStart opens in them.
#pragma once

#include <optional>
#include <string>

#include "hfs_volume/boot_blocks.h"
#include "hfs_volume/hfs_volume.h"

/// The first 1024 bytes of the -boot-hfs-file FILE. Ends the run when FILE
/// cannot be opened or read (its error number), is a directory or not a
/// regular file, is shorter than 1024 bytes, or does not start with the
/// boot block signature "LK" (status 255).
hfs_volume::boot_block_bytes read_hfs_boot_file(const std::string& path);

/// The boot blocks of the volume: those of the boot file, or none; with
/// -auto (`autostart` not empty) the standard ones or the boot file's, their
/// startup program naming the file of the root folder whose HFS name is
/// that of `autostart`. Ends the run (status 255) when the root folder
/// holds no such file or its name is longer than the field holds.
std::optional<hfs_volume::boot_block_bytes> hfs_boot_blocks(const hfs_volume::volume_input& input,
                                                            std::optional<hfs_volume::boot_block_bytes> from_file,
                                                            const std::string& autostart);
