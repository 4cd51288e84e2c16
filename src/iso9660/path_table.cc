/*
 * Path table records are written to the L and M copies together, or in the size step only their
 * length is counted, so both steps go through one function. pad_to and clear act only on the
 * stored copies.
 */
#include "iso9660/path_table.h"

#include <algorithm>
#include <cstring>

#include "iso9660/bytes.h"

uint32_t path_table_pair::append(uint32_t extent, uint32_t parent, const uint8_t* name, uint32_t name_length) {
  name_length = std::min<uint32_t>(name_length, 255);  // what the one-byte length field holds
  uint32_t length = path_table_record_length(name_length);
  // In the size step reserve only moves the count forward; no bytes are written.
  if (!storing_) {
    counted_.reserve(length);
    return length;
  }
  // 8 fixed bytes plus 256 hold the largest record, 8 + 255 + 1 pad = 264.
  uint8_t l[pt::kFixedSize + 256] = {};
  uint8_t m[pt::kFixedSize + 256] = {};
  l[pt::kNameLength] = m[pt::kNameLength] = uint8_t(name_length);
  put_le32(l + pt::kExtent, extent);
  put_be32(m + pt::kExtent, extent);
  put_le16(l + pt::kParent, parent);
  put_be16(m + pt::kParent, parent);
  // A null name leaves the identifier bytes zero; the root appended with length 1 becomes a single
  // 0 byte.
  if (name != nullptr) {
    std::memcpy(l + pt::kName, name, name_length);
    std::memcpy(m + pt::kName, name, name_length);
  }
  l_.put(l, length);
  m_.put(m, length);
  return length;
}

void path_table_pair::pad_to(uint32_t bytes) {
  // Counting pairs and tables already at or past `bytes` are left unchanged.
  if (!storing_ || l_.position() >= bytes) return;
  uint32_t missing = bytes - l_.position();
  l_.reserve(missing);
  m_.reserve(missing);
}

void path_table_pair::clear() {
  l_.release();
  m_.release();
}
