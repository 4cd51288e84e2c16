// The El Torito boot catalog and boot record descriptor as bytes: a leaf that
// knows nothing of settings or the tree.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

/// One catalog entry (initial/default or section entry) as it goes on disc.
struct catalog_entry_fields {
  uint8_t platform = 0;  // platform ID of the section the entry belongs to
  bool bootable = true;
  uint8_t media = 0;
  uint16_t load_segment = 0;
  uint8_t system_type = 0;
  uint16_t sector_count = 0;
  uint32_t start_sector = 0;
};

/// Fills the 32-byte validation entry: platform, the first 23 bytes of id,
/// the checksum that makes its sixteen words add up to zero, the key bytes.
void encode_validation_entry(uint8_t* out, uint8_t platform, std::string_view id);
/// Fills one 32-byte boot entry.
void encode_boot_entry(uint8_t* out, const catalog_entry_fields& entry);
/// Fills a section header entry.
void encode_section_header(uint8_t* out, bool last, uint8_t platform, uint16_t entries);

/// Slots of 32 bytes the entries take after the validation entry: one each,
/// plus one section header per run of same-platform entries after the
/// default one when the catalog holds more than one platform.
int catalog_slots(const std::vector<catalog_entry_fields>& entries);
/// Largest number of 32-byte slots after the validation entry.
inline constexpr int kCatalogMaxSlots = 63;

/// Builds the whole 2048-byte catalog sector (zeroed first). Entries of one
/// platform follow each other without section headers; with several
/// platforms, the entries after the default one are grouped into sections
/// (0x90, the last 0x91). False, with the sector untouched, when the entries
/// do not fit.
bool build_catalog(uint8_t* sector, std::string_view id, const std::vector<catalog_entry_fields>& entries);

/// Builds the 2048-byte boot record volume descriptor pointing at the catalog.
void build_boot_record(uint8_t* sector, uint32_t catalog_sector);
