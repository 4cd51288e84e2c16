/*
 * Encodes El Torito catalog entries and the boot record descriptor into caller-supplied buffers,
 * writing multi-byte fields little-endian. build_catalog lays out the validation entry, then the
 * default entry, then the remaining entries, adding section headers when platforms are mixed.
 * catalog_slots counts the same slots, so callers can check the fit before building.
 */
#include "boot/catalog.h"

#include <cstring>

#include "boot/boot_layout.h"
#include "iso9660/bytes.h"

namespace {

// Only 23 of the 24 ID bytes are copied, so at least one zero byte always remains.
constexpr size_t kIdTextLimit = 23;  // the ID string keeps a terminating zero

// Compares every entry with the first one. For an empty list the loop never runs and front is
// never read.
bool single_platform(const std::vector<catalog_entry_fields>& entries) {
  for (const auto& entry : entries) {
    if (entry.platform != entries.front().platform) return false;
  }
  return true;
}

}  // namespace

void encode_validation_entry(uint8_t* out, uint8_t platform, std::string_view id) {
  std::memset(out, 0, catalog::kEntrySize);
  out[catalog::kHeaderId] = catalog::kValidationHeaderId;
  out[catalog::kPlatform] = platform;
  std::memcpy(out + catalog::kIdString, id.data(), id.size() < kIdTextLimit ? id.size() : kIdTextLimit);
  out[catalog::kKey55] = 0x55;
  out[catalog::kKeyAA] = 0xAA;
  uint32_t sum = 0;
  // Sums the 16 little-endian words while the checksum field is still zero, then stores the two's
  // complement of the low 16 bits, so the total becomes 0 modulo 0x10000. For example, a sum of
  // 0xAA56 gives 0x55AA, and a sum whose low bits are 0x0000 gives 0.
  for (int i = 0; i < catalog::kEntrySize; i += 2) sum += get_le16(out + i);
  put_le16(out + catalog::kChecksum, (0x10000 - (sum & 0xFFFF)) & 0xFFFF);
}

void encode_boot_entry(uint8_t* out, const catalog_entry_fields& entry) {
  std::memset(out, 0, catalog::kEntrySize);
  out[catalog::kBootIndicator] = entry.bootable ? catalog::kBootable : catalog::kNotBootable;
  out[catalog::kMediaType] = entry.media;
  put_le16(out + catalog::kLoadSegment, entry.load_segment);
  out[catalog::kSystemType] = entry.system_type;
  put_le16(out + catalog::kSectorCount, entry.sector_count);
  put_le32(out + catalog::kLoadRba, entry.start_sector);
}

void encode_section_header(uint8_t* out, bool last, uint8_t platform, uint16_t entries) {
  std::memset(out, 0, catalog::kEntrySize);
  out[catalog::kHeaderIndicator] = last ? catalog::kLastSectionHeader : catalog::kSectionHeader;
  out[catalog::kSectionPlatform] = platform;
  put_le16(out + catalog::kSectionEntries, entries);
}

int catalog_slots(const std::vector<catalog_entry_fields>& entries) {
  int slots = int(entries.size());
  if (entries.empty() || single_platform(entries)) return slots;
  // Index 0, the default entry, never gets a header. Index 1 always opens a section, and each
  // platform change after it opens another. For platforms 0,0,EF,EF that is 4 entries plus 2
  // headers, so 6 slots.
  for (size_t i = 1; i < entries.size(); i++) {
    if (i == 1 || entries[i].platform != entries[i - 1].platform) slots++;
  }
  return slots;
}

bool build_catalog(uint8_t* sector, std::string_view id, const std::vector<catalog_entry_fields>& entries) {
  // The fit is checked before the memset, so a false return leaves the sector unchanged.
  if (entries.empty() || catalog_slots(entries) > kCatalogMaxSlots) return false;
  std::memset(sector, 0, catalog::kSectorSize);
  encode_validation_entry(sector, entries.front().platform, id);
  uint8_t* slot = sector + catalog::kEntrySize;
  encode_boot_entry(slot, entries.front());
  slot += catalog::kEntrySize;
  bool sections = !single_platform(entries);
  for (size_t i = 1; i < entries.size(); i++) {
    if (sections && (i == 1 || entries[i].platform != entries[i - 1].platform)) {
      size_t end = i;
      while (end < entries.size() && entries[end].platform == entries[i].platform) end++;
      encode_section_header(slot, end == entries.size(), entries[i].platform, uint16_t(end - i));
      slot += catalog::kEntrySize;
    }
    encode_boot_entry(slot, entries[i]);
    slot += catalog::kEntrySize;
  }
  return true;
}

// Writes type 0, the identifier, version 1, the system text zero-padded to its 32 bytes, and the
// catalog sector. Every other byte stays zero.
void build_boot_record(uint8_t* sector, uint32_t catalog_sector) {
  std::memset(sector, 0, 2048);
  sector[brvd::kType] = 0;
  std::memcpy(sector + brvd::kStandardId, "CD001", 5);
  sector[brvd::kVersion] = 1;
  std::memcpy(sector + brvd::kBootSystemId, brvd::kBootSystemText, std::strlen(brvd::kBootSystemText));
  put_le32(sector + brvd::kCatalogSector, catalog_sector);
}
