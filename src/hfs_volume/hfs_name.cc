#include "hfs_volume/hfs_name.h"

#include <cstring>
#include <memory>
#include <vector>

namespace hfs_volume {

namespace {

// Names are copied into blocks that are never freed: entries are copied
// and moved freely, and every copy points at the same text.
constexpr size_t kBlockBytes = 64 * 1024;

struct name_store {
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = kBlockBytes;

  // The length byte, the text and a zero byte; returns the text.
  const char* keep(std::string_view text) {
    size_t wanted = text.size() + 2;
    if (used + wanted > kBlockBytes) {
      blocks.push_back(std::make_unique<char[]>(kBlockBytes));
      used = 0;
    }
    char* at = blocks.back().get() + used + 1;
    at[-1] = char(uint8_t(text.size()));
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    used += wanted;
    return at;
  }
};

name_store& store() {
  static name_store names;
  return names;
}

}  // namespace

const char hfs_name::kEmpty[2] = {0, 0};

hfs_name& hfs_name::operator=(std::string_view text) {
  if (text.size() > kMaxKept) text = text.substr(0, kMaxKept);
  text_ = text.empty() ? kEmpty + 1 : store().keep(text);
  return *this;
}

}  // namespace hfs_volume
