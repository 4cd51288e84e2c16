// Helpers for whoever fills the HFS tree: distinct names within a folder,
// and Macintosh dates.
#pragma once

#include <cstdint>

#include "hfs_volume/hfs_volume.h"

namespace hfs_volume {

/// Renames entries whose names HFS takes for one already in their folder
/// (the catalog order folds case, so "A" and "a" collide, as do names that
/// became equal when cut to 31 bytes): the later entry gets "#1", "#2" ...
/// at its end, its name cut so that the whole stays within 31 bytes.
/// Entries keep their order; returns how many were renamed.
uint32_t make_names_distinct(volume_input& input);

/// A Unix time as a Macintosh date (seconds since 1904-01-01), with the
/// offset of local time from UTC in seconds added; clamped to what the
/// 32-bit field holds.
uint32_t mac_date(int64_t unix_seconds, int32_t local_offset = 0);

}  // namespace hfs_volume
