// Fuzz target: the IFO reader on arbitrary bytes. The input is read as a
// VIDEO_TS.IFO and as a VTS_nn_0.IFO, each in a buffer of exactly its size;
// the layout steps then run on the fields found, with file sizes taken from
// the input too, in the order the reader runs them. Whatever the layout
// accepts must stay within the DVD-Video zone: every gap, every title-set
// start and the span of each record (files and gaps) end within
// dvd::kMaxZoneSectors, and each span is exactly the size the IFO gives its
// record, so placing the zone anywhere the image can address never wraps.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dvd/dvd_layout.h"

namespace {

int64_t sectors_from(const uint8_t* data, size_t size, size_t at) {
  if (size < at + 3) return -1;
  return int64_t(data[at]) << 16 | int64_t(data[at + 1]) << 8 | data[at + 2];
}

// Sectors a record occupies on the disc: its files and the gaps after them.
int64_t span_of(const dvd::gaps& g, const dvd::file_sectors& f) {
  return 2 * f.ifo + (f.menu > 0 ? f.menu : 0) + f.titles + int64_t(g.ifo) + g.menu + g.title + g.bup;
}

// An accepted record starting at `start` (from VIDEO_TS.IFO) of `size`
// sectors, as the IFO announces it.
void check(const dvd::gaps& g, const dvd::file_sectors& f, int64_t start, int64_t size) {
  if (g.title_parts < 0 || g.title_parts > dvd::kMaxTitleParts) __builtin_trap();
  if (start < 0 || start > dvd::kMaxZoneSectors) __builtin_trap();
  if (span_of(g, f) != size) __builtin_trap();  // the files and gaps fill the record exactly
  if (start + size > dvd::kMaxZoneSectors) __builtin_trap();
  if (g.ifo > dvd::kMaxZoneSectors || g.menu > dvd::kMaxZoneSectors || g.title > dvd::kMaxZoneSectors ||
      g.bup > dvd::kMaxZoneSectors) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly `size` bytes, so overreads are caught
  dvd::manager_info vmg;
  dvd::file_sectors files{sectors_from(data, size, 20), sectors_from(data, size, 24), 0, 0};
  if (files.ifo < 0) files.ifo = 0;
  // Where the last title set starts; the title set read below is taken as it.
  int64_t last_start = -1;
  if (dvd::parse_manager(copy.data(), copy.size(), vmg) == dvd::parse_result::ok) {
    std::vector<uint32_t> starts = dvd::title_set_starts(vmg);
    int64_t first = starts.empty() ? int64_t(vmg.last_sector) + 1 : int64_t(starts[0]);
    int64_t reach = starts.empty() ? first : int64_t(starts.back()) + 1;
    dvd::gaps g;
    if (dvd::zone_within_reach(reach, "the video manager")) {
      if (!starts.empty()) last_start = int64_t(starts.back());
      if (dvd::manager_gaps(vmg, files, first, g)) check(g, files, 0, first);
    }
  }
  dvd::title_set_info vts;
  if (dvd::parse_title_set(copy.data(), copy.size(), vts) == dvd::parse_result::ok) {
    files.titles = sectors_from(data, size, 32) < 0 ? 0 : sectors_from(data, size, 32);
    files.parts = size > 40 ? data[40] % (dvd::kMaxTitleParts + 1) : 0;
    int64_t start = last_start < 0 ? 0 : last_start;
    int64_t set_size = int64_t(vts.last_sector) + 1;
    dvd::gaps g;
    if (dvd::zone_within_reach(start + set_size, "title set 1") && dvd::title_set_gaps(vts, files, set_size, g)) {
      check(g, files, start, set_size);
    }
    dvd::layout layout;
    layout.title_set_count = 1;
    layout.title_sets = {dvd::gaps{}, g};
    const char* names[] = {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_99_9.VOB", "VIDEO_TS.VOB", "VTS_"};
    for (const char* name : names) (void)dvd::gap_for_name(layout, name);
  }
  return 0;
}
