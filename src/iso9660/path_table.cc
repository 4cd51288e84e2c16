#include "iso9660/path_table.h"

#include <cstring>

#include "iso9660/bytes.h"

uint32_t path_table_pair::append(uint32_t extent, uint32_t parent, const uint8_t* name, uint32_t name_length) {
  uint32_t length = path_table_record_length(name_length);
  uint32_t at = position_;
  position_ += length;
  if (size_t(at) + length > l_.size()) return length;
  uint8_t* l = l_.data() + at;
  uint8_t* m = m_.data() + at;
  l[pt::kNameLength] = m[pt::kNameLength] = uint8_t(name_length);
  put_le32(l + pt::kExtent, extent);
  put_be32(m + pt::kExtent, extent);
  put_le16(l + pt::kParent, parent);
  put_be16(m + pt::kParent, parent);
  if (name != nullptr) {
    std::memcpy(l + pt::kName, name, name_length);
    std::memcpy(m + pt::kName, name, name_length);
  }
  return length;
}

void path_table_pair::clear() {
  std::vector<uint8_t>().swap(l_);
  std::vector<uint8_t>().swap(m_);
  position_ = 0;
}
