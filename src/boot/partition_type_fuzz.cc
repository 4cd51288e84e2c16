// Fuzz target: the partition type texts of -append_partition and
// -iso_mbr_part_type. A text read as a GUID must print back as the same
// GUID (case aside), a byte must be within 0-255 by construction, and the
// reader never reads past the text.
#include <cstdint>
#include <string>

#include "boot/gpt.h"
#include "boot/partition_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  partition_type_text type;
  if (!parse_partition_type(text, &type)) return 0;
  if (type.is_guid) {
    guid value, again;
    if (!parse_guid(type.guid, &value)) __builtin_trap();
    if (!parse_guid(guid_text(value), &again) || !(again == value)) __builtin_trap();
    if (guid_text(value).size() != 36) __builtin_trap();
  }
  return 0;
}
