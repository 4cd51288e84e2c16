#include "diag/diag.h"
#include "rock/rock.h"
#include "iso9660/susp_walk.h"
#include "rock/rr_budget.h"
#include "model/image_tree.h"
#include "iso9660/bytes.h"

uint8_t* find_susp_entry(uint8_t* area, uint32_t size, const char* signature) {
  // A broken entry ends the walk (see walk_susp_area): a caller writing into
  // such an entry would write outside the area.
  uint8_t* found = nullptr;
  walk_susp_area(area, size, [&](uint8_t* p, uint32_t, uint32_t) {
    uint8_t version = p[susp::kVersion];
    if (version != 1 && version != 2) {
      warn_code(-1, "**BAD RRVERSION (%d) for %c%c\n", version, p[0], p[1]);
    }
    if (!susp_is(p, signature)) return true;
    found = p;
    return false;
  });
  return found;
}

namespace {

// The link-count field of the entry's first PX entry, or null.
uint8_t* px_links(record_parts* entry) {
  uint8_t* px = find_susp_entry(entry->rr_area.get(), entry->rr_area_size, "PX");
  if (px == nullptr || px[susp::kLength] < rrip::px::kLinks + 8) return nullptr;
  return px + rrip::px::kLinks;
}

}  // namespace

void set_link_count(record_parts* entry, uint32_t n) {
  if (uint8_t* links = px_links(entry)) put_both32(links, n);
}

void bump_link_count(record_parts* entry) {
  if (uint8_t* links = px_links(entry)) put_both32(links, get_le32(links) + 1);
}
