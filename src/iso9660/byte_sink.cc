#include "iso9660/byte_sink.h"

#include <cstring>

uint32_t byte_sink::reserve(uint32_t length) {
  uint32_t at = position_;
  position_ += length;
  grow(position_);
  return at;
}

void byte_sink::align(uint32_t unit) {
  uint32_t rest = position_ & (unit - 1);
  if (rest != 0) reserve(unit - rest);
}

void storing_sink::fill(uint32_t offset, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return;
  // Only reserved bytes are filled: a caller cannot write past what it
  // counted. The attempt is kept for the caller's stage to report.
  if (uint64_t(offset) + length > bytes_.size()) {
    if (uint64_t(offset) + length > wanted_) wanted_ = uint64_t(offset) + length;
    return;
  }
  std::memcpy(bytes_.data() + offset, bytes, length);
}
