#include "diag/diag.h"
#include "rock/rock.h"
#include "rock/susp_layout.h"
#include "tree/tree.h"
#include "writer/bytes.h"

uint8_t* find_susp_entry(uint8_t* area, uint32_t size, const char* signature) {
  if (area == nullptr) return nullptr;
  uint32_t offset = 0;
  while (size - offset >= uint32_t(susp::kHeaderSize)) {
    uint8_t* p = area + offset;
    uint32_t length = p[susp::kLength];
    // An entry shorter than its header or running past the area ends the
    // walk: going on would loop on the spot or read outside the area, and a
    // caller writing into such an entry would write outside it too.
    if (length < uint32_t(susp::kHeaderSize) || length > size - offset) return nullptr;
    uint8_t version = p[susp::kVersion];
    if (version != 1 && version != 2) {
      warn_code(-1, "**BAD RRVERSION (%d) for %c%c\n", version, p[0], p[1]);
    }
    if (p[0] == uint8_t(signature[0]) && p[1] == uint8_t(signature[1])) return p;
    if (p[0] == uint8_t(susp::kTerminator[0]) && p[1] == uint8_t(susp::kTerminator[1])) return nullptr;
    offset += length;
  }
  return nullptr;
}

namespace {

// The link-count field of the entry's first PX entry, or null.
uint8_t* px_links(image_entry* entry) {
  uint8_t* px = find_susp_entry(entry->rr_area.get(), entry->rr_area_size, "PX");
  if (px == nullptr || px[susp::kLength] < rrip::px::kLinks + 8) return nullptr;
  return px + rrip::px::kLinks;
}

}  // namespace

void set_link_count(image_entry* entry, uint32_t n) {
  if (uint8_t* links = px_links(entry)) put_both32(links, n);
}

void bump_link_count(image_entry* entry) {
  if (uint8_t* links = px_links(entry)) put_both32(links, get_le32(links) + 1);
}
