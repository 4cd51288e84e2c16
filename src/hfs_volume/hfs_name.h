// The name of an HFS entry, kept small: a volume lists one entry per file,
// so each holds one pointer into a store of names that lasts for the run
// instead of a string of its own. Read it as a string; assigning copies the
// text into the store.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace hfs_volume {

class hfs_name {
 public:
  /// Names longer than this are kept cut to it (an HFS name has at most 31
  /// bytes: a longer one is refused by the volume, never written).
  static constexpr size_t kMaxKept = 255;

  hfs_name() = default;
  hfs_name& operator=(std::string_view text);
  hfs_name& operator=(const std::string& text) { return *this = std::string_view(text); }
  hfs_name& operator=(const char* text) { return *this = std::string_view(text); }

  std::string_view view() const { return {text_, size()}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  size_t size() const { return uint8_t(text_[-1]); }
  bool empty() const { return size() == 0; }
  /// The text ends with a zero byte in the store.
  const char* c_str() const { return text_; }
  std::string substr(size_t from, size_t count = std::string::npos) const {
    return std::string(view().substr(from, count));
  }

  friend bool operator==(const hfs_name& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const hfs_name& name) { return out << name.view(); }

 private:
  /// The text in the store: its length in the byte before it, a zero byte
  /// after it.
  static const char kEmpty[2];
  const char* text_ = kEmpty + 1;
};

}  // namespace hfs_volume
