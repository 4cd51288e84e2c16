// Fuzz target: ISO 9660 identifiers and UCS-2 names made from arbitrary
// source names. The first two bytes choose the settings and the character
// set (one choice is "utf-8"), the rest (up to a zero byte) is the name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "names/charset.h"
#include "names/charset_tables.h"
#include "names/isoname.h"
#include "names/utf8.h"
#include "tree/tree.h"

namespace {

void choose_settings(uint8_t a, uint8_t b) {
  mutable_settings() = settings_t{};
  mutable_settings().iso_level = (a & 0x01) != 0 ? 2 : 1;
  mutable_settings().full_iso9660_filenames = (a & 0x02) != 0;
  mutable_settings().iso_name_limit = (a & 0x04) != 0 ? 37 : 31;
  mutable_settings().allow_lowercase = (a & 0x08) != 0;
  mutable_settings().allow_multidot = (a & 0x10) != 0;
  mutable_settings().relaxed_filenames = (a & 0x20) != 0;
  mutable_settings().gbk4dos_filenames = (a & 0x40) != 0;
  mutable_settings().use_fileversion = (a & 0x80) != 0;
  mutable_settings().omit_period = (b & 0x01) != 0;
  mutable_settings().omit_version_number = (b & 0x02) != 0;
  mutable_settings().allow_leading_dots = (b & 0x04) != 0;
  mutable_settings().iso_translate = (b & 0x08) == 0;
  mutable_settings().joliet_name_limit = (b & 0x10) != 0 ? 103 : 64;
}

// The identifier, its terminating zero and the length byte must agree and
// stay inside the record's name area.
void check_iso_name(const char* name, bool is_directory) {
  image_entry entry;
  const int length = map_iso_name(name, &entry, is_directory);
  if (length < 0 || length >= dr::kMaxName) __builtin_trap();
  if (entry.iso_record[dr::kNameLength] != length) __builtin_trap();
  const uint8_t* area = entry.iso_record + dr::kName;
  const void* end = std::memchr(area, 0, dr::kMaxName);
  if (end == nullptr) __builtin_trap();
  const bool dot_name = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (!dot_name && static_cast<const uint8_t*>(end) - area != length) __builtin_trap();
  if (entry.naming_priority != (dot_name ? 0 : kPriorityMapped)) __builtin_trap();
}

// The UCS-2 length stays within the Joliet limit, and the conversion fills
// exactly the buffer it is given, of that length or of an odd one.
void check_ucs2(const char* name, const charset* set, bool gbk) {
  const int length = ucs2_length(name, set, gbk);
  if (length < 0 || length % 2 != 0 || length > 2 * settings.joliet_name_limit) __builtin_trap();
  if ((length == 0) != (*name == 0)) __builtin_trap();
  std::vector<uint8_t> out(static_cast<size_t>(length));
  to_ucs2(out.data(), length, name, set, gbk);
  const size_t odd = 2 * std::strlen(name) + 1;
  std::vector<uint8_t> longer(odd < 1024 ? odd : 1023);
  to_ucs2(longer.data(), int(longer.size()), name, set, gbk);
  if (longer.back() != 0) __builtin_trap();
  // The host-order form has the on-disc form's characters, and a UTF-8 cut
  // after whole characters stays inside the name.
  if (2 * name_to_ucs2(name, set, gbk, settings.joliet_name_limit).size() != size_t(length)) __builtin_trap();
  if (set->utf8 && utf8_prefix_bytes(name, settings.joliet_name_limit) > std::strlen(name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (register_builtin_charsets(), true);
  (void)ready;
  if (size < 2) return 0;
  choose_settings(data[0], data[1]);
  const std::string name(reinterpret_cast<const char*>(data + 2), size - 2);
  const int choice = (data[1] >> 5) % 8;
  const charset* set = choice == 0   ? default_charset()
                       : choice == 7 ? find_charset("utf-8")
                                     : find_charset(kBuiltinTables[choice * 4].name);
  if (set == nullptr) __builtin_trap();
  for (bool is_directory : {false, true}) check_iso_name(name.c_str(), is_directory);
  for (bool gbk : {false, true}) check_ucs2(name.c_str(), set, gbk);
  return 0;
}
