#include "rock/mac_info.h"

#include <algorithm>

#include "settings/settings.h"

namespace {

void copy_code(char (&out)[4], const std::string& text) {
  for (size_t i = 0; i < 4; i++) out[i] = i < text.size() ? text[i] : ' ';
}

// TODO: the Macintosh file-format layer does not exist yet and hfs_info is
// still opaque here, so this only gives the default type and creator of the
// settings, no Finder flags and no name. That layer is to install its own
// source with set_mac_info_source.
bool default_mac_info(const image_entry&, mac_file_info& info) {
  copy_code(info.type, settings.hfs_type);
  copy_code(info.creator, settings.hfs_creator);
  info.finder_flags = 0;
  info.name.clear();
  return true;
}

mac_info_source g_source = default_mac_info;

}  // namespace

void set_mac_info_source(mac_info_source source) { g_source = source != nullptr ? source : default_mac_info; }

bool get_mac_file_info(const image_entry& entry, mac_file_info& info) { return g_source(entry, info); }
