/*
 * Orders catalog names by the sort weights in kMacRomanOrder, byte by byte and then by length, and
 * catalog keys by parent folder ID before name.
 */
#include "hfs_volume/hfs_order.h"

#include <algorithm>

namespace hfs_volume {

int compare_names(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; i++) {
    int d = int(kMacRomanOrder[uint8_t(a[i])]) - int(kMacRomanOrder[uint8_t(b[i])]);
    if (d != 0) return d;
  }
  // When the shared prefix weighs the same, the shorter name sorts first, so "ab" comes before
  // "abc" and "" before any nonempty name.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare_catalog_keys(uint32_t parent_a, std::string_view name_a, uint32_t parent_b,
                         std::string_view name_b) {
  if (parent_a != parent_b) return parent_a < parent_b ? -1 : 1;
  return compare_names(name_a, name_b);
}

}  // namespace hfs_volume
