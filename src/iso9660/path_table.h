// ISO 9660 path table (ECMA-119 9.4): one record per directory, in an L
// (little-endian) and an M (big-endian) copy. Both the ISO 9660 and the Joliet
// trees write their tables through path_table_pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "iso9660/byte_sink.h"

namespace pt {
inline constexpr int kNameLength = 0;     // 1 byte
inline constexpr int kExtAttrLength = 1;  // 1 byte
inline constexpr int kExtent = 2;         // 4 bytes, the table's byte order
inline constexpr int kParent = 6;         // 2 bytes, the table's byte order
inline constexpr int kName = 8;           // identifier, then a pad byte to even length
inline constexpr int kFixedSize = 8;
/// Highest parent number the 16-bit field can hold.
inline constexpr uint32_t kMaxParent = 65535;
static_assert(kExtAttrLength == kNameLength + 1 && kExtent == kExtAttrLength + 1);
static_assert(kParent == kExtent + 4 && kName == kParent + 2 && kFixedSize == kName);
}  // namespace pt

/// Bytes of one record with an identifier of name_length bytes.
inline uint32_t path_table_record_length(uint32_t name_length) {
  return pt::kFixedSize + name_length + (name_length & 1);
}

/// The L and M tables of one tree, built record by record: only counted
/// (the size step) or stored (the write step). One function appends a tree's
/// records in both steps, so the size counted is the size stored.
class path_table_pair {
 public:
  explicit path_table_pair(bool storing = false) : storing_(storing) {}
  bool storing() const { return storing_; }
  /// Appends one record to both tables. Returns its length.
  uint32_t append(uint32_t extent, uint32_t parent, const uint8_t* name, uint32_t name_length);
  /// Bytes appended so far.
  uint32_t position() const { return storing_ ? l_.position() : counted_.position(); }
  /// Zero bytes up to `bytes` (the tables' whole sectors).
  void pad_to(uint32_t bytes);
  /// The stored tables (empty when counting).
  const std::vector<uint8_t>& l_table() const { return l_.bytes(); }
  const std::vector<uint8_t>& m_table() const { return m_.bytes(); }
  /// Releases the memory.
  void clear();

 private:
  bool storing_;
  counting_sink counted_;
  storing_sink l_, m_;
};

/// Sorts the directories of a path table (slots[0] unused) and renumbers
/// them until no number changes: the order of each level depends on the
/// numbers of the level above. The sort is stable so that directories of
/// equal names keep their numbers and the loop ends. number(slot) is the
/// slot's path-table number field.
template <class Slot, class Less, class Number>
void sort_path_table_until_stable(std::vector<Slot>& slots, Less less, Number number) {
  if (slots.size() < 2) return;
  for (bool changed = true; changed;) {
    std::stable_sort(slots.begin() + 1, slots.end(), less);
    changed = false;
    for (uint32_t i = 1; i < slots.size(); i++) {
      if (number(slots[i]) != i) {
        number(slots[i]) = i;
        changed = true;
      }
    }
  }
}
