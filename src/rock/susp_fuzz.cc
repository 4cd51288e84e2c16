// Fuzz target: walking a SUSP area of arbitrary bytes. The first two bytes
// are the signature looked for; the rest is the area, in a buffer of exactly
// its size. The link count updates must only touch a PX entry's own bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "rock/rock.h"
#include "rock/rr_budget.h"
#include "tree/tree.h"

namespace {

// A found entry has the signature and lies, header and all, inside the area.
void check_found(const uint8_t* area, uint32_t size, const uint8_t* found, const char* signature) {
  if (found == nullptr) return;
  if (found < area || found + susp::kHeaderSize > area + size) __builtin_trap();
  if (found[0] != uint8_t(signature[0]) || found[1] != uint8_t(signature[1])) __builtin_trap();
  if (found[susp::kLength] < susp::kHeaderSize || found + found[susp::kLength] > area + size)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > UINT32_MAX) return 0;
  const char signature[3] = {char(data[0]), char(data[1]), 0};
  const uint32_t area_size = uint32_t(size - 2);
  const std::vector<uint8_t> original(data + 2, data + size);

  image_entry entry;
  entry.rr_area = std::make_unique<uint8_t[]>(area_size);
  if (area_size > 0) std::memcpy(entry.rr_area.get(), original.data(), area_size);
  entry.rr_area_size = area_size;
  uint8_t* area = entry.rr_area.get();

  for (const char* wanted : {static_cast<const char*>(signature), "PX", "ST", "CE", "NM"}) {
    check_found(area, area_size, find_susp_entry(area, area_size, wanted), wanted);
  }

  uint8_t* px = find_susp_entry(area, area_size, "PX");
  set_link_count(&entry, 0xFFFFFFFF);
  bump_link_count(&entry);
  const bool has_links = px != nullptr && px[susp::kLength] >= rrip::px::kLinks + 8;
  for (uint32_t i = 0; i < area_size; i++) {
    const bool in_links =
        has_links && area + i >= px + rrip::px::kLinks && area + i < px + rrip::px::kLinks + 8;
    if (!in_links && area[i] != original[i]) __builtin_trap();
  }
  if (has_links && std::memcmp(px + rrip::px::kLinks, "\0\0\0\0\0\0\0\0", 8) != 0) __builtin_trap();
  return 0;
}
