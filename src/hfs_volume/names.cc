#include "hfs_volume/names.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "hfs_volume/hfs_format.h"
#include "hfs_volume/hfs_order.h"

namespace hfs_volume {
namespace {

constexpr int64_t kMacEpochOffset = 2082844800;  // 1904-01-01 to 1970-01-01

// Names that compare equal have equal folded forms: the parent, then the
// sort weight of each byte.
std::string folded(uint32_t parent, const std::string& name) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  for (unsigned char c : name) key += char(kMacRomanOrder[c]);
  return key;
}

}  // namespace

uint32_t make_names_distinct(volume_input& input) {
  // The entries of one folder at a time (in their order), so that the set
  // of names taken holds one folder's names, not the whole tree's.
  std::vector<uint32_t> order(input.entries.size() > 0 ? input.entries.size() - 1 : 0);
  for (size_t i = 0; i < order.size(); i++) order[i] = uint32_t(i + 1);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return input.entries[a].parent < input.entries[b].parent; });
  std::unordered_set<std::string> taken;
  uint32_t renamed = 0;
  for (size_t k = 0; k < order.size(); k++) {
    entry& e = input.entries[order[k]];
    if (k == 0 || input.entries[order[k - 1]].parent != e.parent) taken.clear();
    if (taken.insert(folded(e.parent, e.name)).second) continue;
    for (uint32_t n = 1;; n++) {
      std::string suffix = "#" + std::to_string(n);
      std::string name = e.name.substr(0, catalog::kMaxNameLength - suffix.size()) + suffix;
      if (taken.insert(folded(e.parent, name)).second) {
        e.name = name;
        break;
      }
    }
    renamed++;
  }
  return renamed;
}

uint32_t mac_date(int64_t unix_seconds, int32_t local_offset) {
  int64_t mac = unix_seconds + local_offset + kMacEpochOffset;
  if (mac < 0) return 0;
  if (mac > int64_t(0xFFFFFFFF)) return 0xFFFFFFFFu;
  return uint32_t(mac);
}

}  // namespace hfs_volume
