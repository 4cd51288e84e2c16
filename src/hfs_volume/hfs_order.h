// The order of HFS catalog names: Macintosh Roman bytes compared without
// regard to case but with regard to diacritical marks (Inside Macintosh:
// Files, "Catalog File"; the Toolbox's RelString). Readers search the
// catalog B-tree with this order, so the tree is sorted with it too.
#pragma once

#include <cstdint>
#include <string_view>

namespace hfs_volume {

/// Sort weight of each byte; bytes of equal weight are the same letter.
extern const uint8_t kMacRomanOrder[256];

/// Negative, zero or positive as a sorts before, with or after b.
int compare_names(std::string_view a, std::string_view b);

/// Catalog key order: parent folder ID first, then the name.
int compare_catalog_keys(uint32_t parent_a, std::string_view name_a, uint32_t parent_b,
                         std::string_view name_b);

}  // namespace hfs_volume
