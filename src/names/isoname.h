// ISO 9660 file identifiers under the level and relaxation settings.
#pragma once

#include <cstdint>

struct image_entry;

/// Writes the identifier of a source name, zero-terminated, into the entry's
/// record name area and its length into the record's identifier-length byte;
/// sets naming_priority to 32767 if it was 0. Returns the identifier's length
/// ("." -> 0x00 and ".." -> 0x01, length 1, priority left alone).
int map_iso_name(const char* name, image_entry* entry, bool is_directory);
/// Reports an old-session identifier that the current rules would write
/// differently (two warning lines); the old record is left unchanged.
void check_old_name(const uint8_t* old_record, image_entry* entry);
