// The one walk over the entries of a System Use area (SUSP 4, 5.1). Every
// place that looks at an area, in memory or read from an image, walks it
// here with the same bounds rules: the walk ends at the end of the area, at
// an ST entry (after visiting it), or at an entry shorter than its header or
// longer than what remains of the area (a broken area: reading on would loop
// on the spot or leave the area). Continuation entries are visited like any
// other; following them into other sectors is the image reader's part
// (read_susp_area), which caps their number.
#pragma once

#include <cstdint>

#include "iso9660/susp_layout.h"

enum class susp_walk_end : uint8_t {
  end_of_area,  // fewer bytes than an entry header remain
  terminator,   // an ST entry ended the area
  stopped,      // the visitor asked to stop
  bad_length,   // an entry shorter than its header or past the end of the area
};

struct susp_walk_result {
  susp_walk_end end = susp_walk_end::end_of_area;
  uint32_t offset = 0;  // where the walk ended
  uint32_t length = 0;  // the length byte found there (bad_length)
};

inline bool susp_is(const uint8_t* entry, const char signature[2]) {
  return entry[susp::kSignature] == uint8_t(signature[0]) && entry[susp::kSignature + 1] == uint8_t(signature[1]);
}

/// Calls visit(entry pointer, entry length, offset in the area) for each
/// entry of area[0, size); visit returns false to stop there.
template <class Byte, class Visit>
susp_walk_result walk_susp_area(Byte* area, uint32_t size, Visit&& visit) {
  static_assert(sizeof(Byte) == 1);
  uint32_t offset = 0;
  if (area == nullptr) return {susp_walk_end::end_of_area, 0, 0};
  while (size - offset >= uint32_t(susp::kHeaderSize)) {
    Byte* entry = area + offset;
    uint32_t length = uint8_t(entry[susp::kLength]);
    if (length < uint32_t(susp::kHeaderSize) || length > size - offset) {
      return {susp_walk_end::bad_length, offset, length};
    }
    if (!visit(entry, length, offset)) return {susp_walk_end::stopped, offset, length};
    if (susp_is(reinterpret_cast<const uint8_t*>(entry), susp::kTerminator)) {
      return {susp_walk_end::terminator, offset + length, length};
    }
    offset += length;
  }
  return {susp_walk_end::end_of_area, offset, 0};
}
