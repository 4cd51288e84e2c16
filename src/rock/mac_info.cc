#include "rock/mac_info.h"

#include <algorithm>

#include "model/image_tree.h"
#include "run/extension_points.h"
#include "settings/settings.h"

namespace {

void copy_code(char (&out)[4], const std::string& text) {
  for (size_t i = 0; i < 4; i++) out[i] = i < text.size() ? text[i] : ' ';
}

// The type, creator, Finder flags and name the entry's HFS record holds;
// the default type and creator of the settings where the record has none.
bool record_mac_info(const image_entry& entry, mac_file_info& info) {
  const hfs_info_record* record = entry.hfs_info;
  bool has_type = record != nullptr && std::any_of(record->type, record->type + 4, [](char c) { return c != 0; });
  if (has_type) {
    std::copy(record->type, record->type + 4, info.type);
    std::copy(record->creator, record->creator + 4, info.creator);
  } else {
    copy_code(info.type, settings.hfs_type);
    copy_code(info.creator, settings.hfs_creator);
  }
  info.finder_flags = record != nullptr ? record->finder_flags : 0;
  info.name = record != nullptr ? record->mac_name() : std::string();
  return true;
}

}  // namespace

bool get_mac_file_info(const image_entry& entry, mac_file_info& info) {
  const auto& seam = run_hooks.seams.mac_info;
  return seam ? seam(entry, info) : record_mac_info(entry, info);
}
