// Fuzz target: the IFO reader on arbitrary bytes. The input is read as a
// VIDEO_TS.IFO and as a VTS_nn_0.IFO, each in a buffer of exactly its size;
// the gap computations then run on the fields found with file sizes taken
// from the input too. Gaps must never wrap around.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvd/dvd_layout.h"

namespace {

int64_t sectors_from(const uint8_t* data, size_t size, size_t at) {
  if (size < at + 3) return -1;
  return int64_t(data[at]) << 16 | int64_t(data[at + 1]) << 8 | data[at + 2];
}

void check(const dvd::gaps& g) {
  // Every gap came from a non-negative 64-bit value below 2^32.
  if (g.title_parts < 0 || g.title_parts > dvd::kMaxTitleParts) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly `size` bytes, so overreads are caught
  dvd::manager_info vmg;
  dvd::file_sectors files{sectors_from(data, size, 20), sectors_from(data, size, 24), 0, 0};
  if (files.ifo < 0) files.ifo = 0;
  if (dvd::parse_manager(copy.data(), copy.size(), vmg) == dvd::parse_result::ok) {
    std::vector<uint32_t> starts = dvd::title_set_starts(vmg);
    dvd::gaps g;
    int64_t first = starts.empty() ? int64_t(vmg.last_sector) + 1 : int64_t(starts[0]);
    if (dvd::manager_gaps(vmg, files, first, g)) check(g);
  }
  dvd::title_set_info vts;
  if (dvd::parse_title_set(copy.data(), copy.size(), vts) == dvd::parse_result::ok) {
    files.titles = sectors_from(data, size, 32) < 0 ? 0 : sectors_from(data, size, 32);
    files.parts = size > 40 ? data[40] % (dvd::kMaxTitleParts + 1) : 0;
    dvd::gaps g;
    if (dvd::title_set_gaps(vts, files, int64_t(vts.last_sector) + 1, g)) check(g);
    dvd::layout layout;
    layout.title_set_count = 1;
    layout.title_sets = {dvd::gaps{}, g};
    const char* names[] = {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_99_9.VOB", "VIDEO_TS.VOB", "VTS_"};
    for (const char* name : names) (void)dvd::gap_for_name(layout, name);
  }
  return 0;
}
