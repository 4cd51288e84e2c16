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
  /// A storing pair with room for `expected` bytes per table taken at once
  /// (the whole sectors the size step counted), so that the tables of a tree
  /// of many directories are not grown and copied step by step.
  path_table_pair(bool storing, uint32_t expected) : storing_(storing), l_(expected), m_(expected) {}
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

/// Numbers the directories of a path table (slots[0] unused, slot i holding
/// number i) level by level: the root, its children in `less` order, then
/// the children of each of those in turn. That is the order
/// sort_path_table_until_stable settles on; from any other start it needs
/// one pass per level of the tree. parent_slot(i) is the slot of slot i's
/// parent, 0 when its parent is not in the table; directories the walk from
/// the root does not reach keep their order at the end. The slots are
/// reordered and number(slot) set to the new numbers.
template <class Slot, class IsRoot, class ParentSlot, class Less, class Number>
void number_by_levels(std::vector<Slot>& slots, IsRoot is_root, ParentSlot parent_slot, Less less, Number number) {
  uint32_t count = uint32_t(slots.size());
  if (count < 2) return;
  std::vector<uint32_t> parent_of(count, 0);
  std::vector<uint32_t> children;  // every directory but the root, grouped by parent slot
  children.reserve(count);
  uint32_t root = 0;
  for (uint32_t i = 1; i < count; i++) {
    if (root == 0 && is_root(slots[i])) {
      root = i;
      continue;
    }
    uint32_t parent = parent_slot(i);
    parent_of[i] = parent < count ? parent : 0;
    children.push_back(i);
  }
  std::stable_sort(children.begin(), children.end(), [&](uint32_t a, uint32_t b) {
    if (parent_of[a] != parent_of[b]) return parent_of[a] < parent_of[b];
    return less(slots[a], slots[b]);
  });
  std::vector<uint32_t> first_child(count, uint32_t(children.size()));
  for (uint32_t k = uint32_t(children.size()); k-- > 0;) first_child[parent_of[children[k]]] = k;

  std::vector<uint32_t> new_number(count, 0);
  std::vector<uint32_t> queue;
  queue.reserve(count);
  uint32_t next = 1;
  if (root != 0) {
    new_number[root] = next++;
    queue.push_back(root);
  }
  for (size_t q = 0; q < queue.size(); q++) {
    uint32_t parent = queue[q];
    for (uint32_t k = first_child[parent]; k < children.size() && parent_of[children[k]] == parent; k++) {
      uint32_t child = children[k];
      if (new_number[child] != 0) continue;
      new_number[child] = next++;
      queue.push_back(child);
    }
  }
  for (uint32_t i = 1; i < count; i++) {
    if (new_number[i] == 0) new_number[i] = next++;
  }
  std::vector<Slot> numbered(count);
  for (uint32_t i = 1; i < count; i++) {
    number(slots[i]) = new_number[i];
    numbered[new_number[i]] = std::move(slots[i]);
  }
  slots.swap(numbered);
}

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
