#include "joliet/joliet_names.h"

#include <cstring>

#include "settings/settings.h"
#include "names/charset.h"
#include "names/utf8.h"
#include "rock/mac_info.h"
#include "tree/tree.h"

namespace {

bool gbk() { return settings.gbk4win_filenames; }

}  // namespace

joliet_name::joliet_name(const image_entry& entry) : source_(entry.source_name.c_str()), set_(input_set) {
  if (settings.mac_name && entry.hfs_info != nullptr && entry.apple_type != 0) {
    mac_file_info info;
    if (get_mac_file_info(entry, info) && !info.name.empty()) {
      mac_name_ = std::move(info.name);
      set_ = hfs_input_set;
      from_mac_ = true;
    }
  }
}

int joliet_name::recorded_length() const { return ucs2_length(text(), set_, gbk()); }

void joliet_name::put(uint8_t* out) const { to_ucs2(out, recorded_length(), text(), set_, gbk()); }

joliet_key joliet_name::order_key(bool stop_at_semicolon) const {
  joliet_key key;
  const auto* p = reinterpret_cast<const uint8_t*>(text());
  while (*p != 0) {
    if (stop_at_semicolon && *p == ';') {
      key.push_back(0);
      break;
    }
    key.push_back(char32_t(next_ucs2(p, set_, gbk()) + 1));  // a GBK pair or UTF-8 sequence is one character
  }
  return key;
}

std::string joliet_name::clash_prefix() const {
  // The identifier as recorded: names that differ only in bytes the
  // conversion replaces ("a*" and "a?" both give "a_") or beyond the cut
  // are the same name on disc.
  std::string recorded(size_t(recorded_length()), '\0');
  put(reinterpret_cast<uint8_t*>(recorded.data()));
  return recorded;
}
