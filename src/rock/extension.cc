/*
 * Builds one SUSP ER entry into a run-local 2048-byte sector and marks it as built;
 * current_extension_record returns it only after make_extension_record has run in this run.
 */
#include <cstring>

#include "diag/diag.h"
#include "run/run_local.h"
#include "rock/rock.h"
#include "rock/rr_budget.h"

namespace {

run_local<extension_record> g_record;
run_local<bool> g_built;

}  // namespace

const extension_record* make_extension_record(const char* identifier, const char* descriptor,
                                              const char* source) {
  size_t id_length = std::strlen(identifier);
  size_t descriptor_length = std::strlen(descriptor);
  size_t source_length = std::strlen(source);
  // The fixed header plus the three texts; the texts follow the header back to back with no
  // padding.
  size_t total = susp::er::kTexts + id_length + descriptor_length + source_length;
  // The entry's own length byte caps it (and so each of its texts) at 255
  // bytes, well below the sector.
  if (total > sizeof g_record.sector || total > size_t(susp::kMaxEntryLength)) {
    fatal_code(-1, "Extension record too long\n");
  }
  // The whole sector is zeroed first, so every byte after the entry reads as zero.
  std::memset(g_record.sector, 0, sizeof g_record.sector);
  uint8_t* p = g_record.sector;
  p[susp::kSignature] = 'E';
  p[susp::kSignature + 1] = 'R';
  // Fits a byte because of the 255-byte check above; each text length is then below 255 as well.
  p[susp::kLength] = uint8_t(total);
  p[susp::kVersion] = 1;
  p[susp::er::kIdentifierLength] = uint8_t(id_length);
  p[susp::er::kDescriptorLength] = uint8_t(descriptor_length);
  p[susp::er::kSourceLength] = uint8_t(source_length);
  p[susp::er::kExtensionVersion] = 1;
  uint8_t* text = p + susp::er::kTexts;
  std::memcpy(text, identifier, id_length);
  std::memcpy(text + id_length, descriptor, descriptor_length);
  std::memcpy(text + id_length + descriptor_length, source, source_length);
  g_record.length = uint32_t(total);
  // Set only after the sector is complete.
  g_built = true;
  return &g_record;
}

// Null until make_extension_record has built the record in this run.
const extension_record* current_extension_record() { return g_built ? &g_record : nullptr; }
