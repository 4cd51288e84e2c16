/*
 * Turns the bytes of VIDEO_TS.IFO and VTS_nn_0.IFO into sector fields, and those fields plus the
 * file sizes into gaps. A gap is the sectors the IFO announces for a file minus the sectors the
 * file holds. parse_manager and parse_title_set run first. title_set_starts then yields the sorted
 * distinct starts, from which the caller derives the first title set and each set's size for
 * manager_gaps and title_set_gaps. The finished layout is queried by file name through
 * gap_for_name, while weight_for orders the root's VIDEO_TS entries without any layout.
 */
#include "dvd/dvd_layout.h"

#include <algorithm>
#include <cstring>

#include "diag/diag.h"
#include "model/image_tree.h"
#include "run/run_state.h"

namespace dvd {

namespace {

// A big-endian field that lies wholly inside the data.
bool field(const uint8_t* data, size_t size, uint64_t offset, int width, uint32_t& out) {
  // Testing offset > size first keeps size - offset from wrapping; the 64-bit offset also holds a
  // table sector times 2048 without overflow. Example: a 4-byte field at 196 needs a size of at
  // least 200.
  if (offset > size || size - offset < uint64_t(width)) return false;
  out = 0;
  // Bytes are shifted in most significant first, so 00 00 00 01 gives 1.
  for (int i = 0; i < width; i++) out = out << 8 | data[offset + uint64_t(i)];
  return true;
}

// A short buffer gives short_read before any comparison, so bad_identifier only comes from data
// long enough to hold the identifier.
parse_result check_identifier(const uint8_t* data, size_t size, const char* identifier) {
  // The first 13 bytes are read before anything else is looked at.
  if (size < ifo::kIdentifierLength + 1) return parse_result::short_read;
  if (std::memcmp(data + ifo::kIdentifier, identifier, ifo::kIdentifierLength) != 0) {
    return parse_result::bad_identifier;
  }
  return parse_result::ok;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The header fields are read first, then the title search pointer table. On a short_read, out may
// already hold some fields and a partly filled title_starts.
parse_result parse_manager(const uint8_t* data, size_t size, manager_info& out) {
  parse_result result = check_identifier(data, size, "DVDVIDEO-VMG");
  if (result != parse_result::ok) return result;
  uint32_t table = 0, count = 0;
  if (!field(data, size, ifo::kLastSector, 4, out.last_sector) ||
      !field(data, size, ifo::kIfoLastSector, 4, out.ifo_last_sector) ||
      !field(data, size, ifo::kTitleSetCount, 2, out.title_set_count) ||
      !field(data, size, ifo::kMenuStart, 4, out.menu_start) ||
      !field(data, size, ifo::kTitleTableSector, 4, table)) {
    return parse_result::short_read;
  }
  // Sector to bytes: sector 1 puts the table at byte 2048; a far sector such as 0xFF000001 still
  // fits in 64 bits and then fails the bounds check in field.
  uint64_t base = uint64_t(table) * 2048;
  if (!field(data, size, base + ifo::kTitleCount, 2, count)) return parse_result::short_read;
  out.title_starts.clear();
  // Each entry gets its own bounds check, so an absurd count stops at the first entry lying
  // outside the data.
  for (uint32_t k = 0; k < count; k++) {
    uint32_t start = 0;
    // Entry k's start lies 16 + 12k bytes in: past the 8-byte header, in the last 4 bytes of the
    // 12-byte entry.
    uint64_t at = base + ifo::kFirstTitleSetStart + uint64_t(k) * ifo::kTitleEntrySize;
    if (!field(data, size, at, 4, start)) return parse_result::short_read;
    out.title_starts.push_back(start);
  }
  return parse_result::ok;
}

parse_result parse_title_set(const uint8_t* data, size_t size, title_set_info& out) {
  parse_result result = check_identifier(data, size, "DVDVIDEO-VTS");
  if (result != parse_result::ok) return result;
  if (!field(data, size, ifo::kLastSector, 4, out.last_sector) ||
      !field(data, size, ifo::kIfoLastSector, 4, out.ifo_last_sector) ||
      !field(data, size, ifo::kMenuStart, 4, out.menu_start) ||
      !field(data, size, ifo::kTitleStart, 4, out.title_start)) {
    return parse_result::short_read;
  }
  return parse_result::ok;
}

// Titles sharing a title set repeat its start; sorting and deduplicating leaves one start per set,
// so {500, 100, 500} becomes {100, 500}.
std::vector<uint32_t> title_set_starts(const manager_info& vmg) {
  std::vector<uint32_t> starts = vmg.title_starts;
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (starts.size() != vmg.title_set_count) {
    // Each title set needs its start; more starts than title sets, or
    // fewer, leave the sizes of the title sets unknown.
    warn_code(-1, "VIDEO_TS.IFO lists %d title set start(s) for %d title set(s)\n", int(starts.size()),
              int(vmg.title_set_count));
    return {};
  }
  return starts;
}

// The IFO spans sectors 0 to A, the menu VOB B sectors, and the backup C sectors up to the first
// title set; each gap is a span minus its file. Example: I 6, M 63, LI 9, MS 10, L 78, first 79
// give A 10, B 63, C 6, gaps 4, 0, 0.
bool manager_gaps(const manager_info& vmg, const file_sectors& files, int64_t first_title_set, gaps& out) {
  const int64_t I = files.ifo, M = files.menu, L = vmg.last_sector, LI = vmg.ifo_last_sector,
                MS = vmg.menu_start;
  if (M < 0 && L + 1 < 2 * I) {
    warn_code(-1, "IFO is not of correct size aborting\n");
    return false;
  }
  if (M >= 0 && L + 1 < M + 2 * I) {
    warn_code(-1, "Either VIDEO_TS.IFO or VIDEO_TS.VOB is not of correct size");
    return false;
  }
  int64_t A = 0, B = 0;
  if (M >= 0) {
    // The IFO span ends at the menu start, or after the IFO's last sector when the menu start is
    // not past it.
    A = LI + 1 < MS ? MS : LI + 1;
    B = L + 1 - A - I;
  } else {
    // Without a menu VOB: L 11, I 6, LI 5 gives 12 not below 12, so A is LI + 1 = 6.
    A = 2 * I < L + 1 ? L + 1 - I : LI + 1;
  }
  // The backup spans from the end of the menu to the first title set.
  int64_t C = first_title_set - B - A;
  int64_t ifo = A - I, menu = M >= 0 ? B - M : 0, bup = C - I;
  if (ifo < 0 || menu < 0 || bup < 0 || ifo > UINT32_MAX || menu > UINT32_MAX || bup > UINT32_MAX) {
    // The spans announced are smaller than the files (or absurd): a gap
    // cannot be negative, and the files would overlap on the disc.
    warn_code(-1, "VIDEO_TS.IFO announces spans that do not fit the files (gaps %lld, %lld, %lld sectors)\n",
              (long long)ifo, (long long)menu, (long long)bup);
    return false;
  }
  // The manager has no title VOBs, so title and title_parts stay 0.
  out = gaps{uint32_t(ifo), uint32_t(menu), 0, uint32_t(bup), 0};
  return true;
}

// As for the manager, with a title span V between menu and backup. Example: I 9, M 63, T 300, LI
// 8, MS 9, TS 72, L 383, set_size 384 give A 9, B 63, V 303, C 9, gaps 0, 0, 3, 0.
bool title_set_gaps(const title_set_info& vts, const file_sectors& files, int64_t set_size, gaps& out) {
  const int64_t I = files.ifo, M = files.menu, T = files.titles, L = vts.last_sector, LI = vts.ifo_last_sector,
                MS = vts.menu_start, TS = vts.title_start;
  if (L + 1 < 2 * I) {
    warn_code(-1, "IFO is not of correct size aborting.\n");
    return false;
  }
  if (L + 1 < 2 * I + T + (M >= 0 ? M : 0)) {
    warn_code(-1, "Either VIDEO_TS.IFO or VIDEO_TS.VOB is not of correct size.\n");
    return false;
  }
  int64_t A = LI + 1 < MS ? MS : LI + 1;
  // Without a menu VOB the menu span is 0, whatever the start fields say.
  int64_t B = M >= 0 ? TS - MS : 0;
  int64_t V = L + 1 - A - B - I;
  int64_t C = set_size - V - B - A;
  int64_t ifo = A - I, menu = M >= 0 ? B - M : 0, title = V - T, bup = C - I;
  if (ifo < 0 || menu < 0 || title < 0 || bup < 0 || ifo > UINT32_MAX || menu > UINT32_MAX ||
      title > UINT32_MAX || bup > UINT32_MAX) {
    warn_code(-1, "VTS IFO announces spans that do not fit the files (gaps %lld, %lld, %lld, %lld sectors)\n",
              (long long)ifo, (long long)menu, (long long)title, (long long)bup);
    return false;
  }
  // title_parts is the last part number; gap_for_name gives the title gap only to that part.
  out = gaps{uint32_t(ifo), uint32_t(menu), uint32_t(title), uint32_t(bup), files.parts};
  return true;
}

bool zone_within_reach(int64_t zone_end, const std::string& what) {
  // Both ends are inclusive: exactly kMaxZoneSectors passes, a negative end fails.
  if (zone_end >= 0 && zone_end <= kMaxZoneSectors) return true;
  warn_code(-1, "The IFO files place the end of %s at sector %lld, beyond the %lld sectors of a DVD\n", what.c_str(),
            (long long)zone_end, (long long)kMaxZoneSectors);
  return false;
}

// Matching is case-sensitive, by prefix and by .IFO, .VOB or .BUP anywhere in the name; anything
// else, or a layout without records, gives 0.
uint32_t gap_for_name(const layout& dvd, const std::string& name) {
  if (name.empty() || name[0] != 'V' || dvd.title_sets.empty()) return 0;
  auto contains = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (name.compare(0, 8, "VIDEO_TS") == 0) {
    const gaps& g = dvd.title_sets[0];
    if (contains(".IFO")) return g.ifo;
    if (contains(".VOB")) return g.menu;
    if (contains(".BUP")) return g.bup;
    return 0;
  }
  if (name.compare(0, 4, "VTS_") != 0 || name.size() < 8 || !is_digit(name[4]) || !is_digit(name[5]) ||
      !is_digit(name[7])) {
    return 0;
  }
  // Two digits give the title set, the eighth character the part; the seventh is not checked.
  uint32_t set = uint32_t((name[4] - '0') * 10 + (name[5] - '0'));
  int part = name[7] - '0';
  // Title set 0 is no title set: the video manager has its own names.
  if (set == 0 || set > dvd.title_set_count || set >= dvd.title_sets.size()) return 0;
  const gaps& g = dvd.title_sets[set];
  if (contains(".IFO")) return g.ifo;
  if (contains(".BUP")) return g.bup;
  // Part 0 is the menu VOB. Of the title parts only the one numbered title_parts gets the title
  // gap: with three parts, VTS_01_3.VOB gets it and VTS_01_2.VOB gets 0.
  if (part == 0) return g.menu;
  if (part == g.title_parts) return g.title;
  return 0;
}

int32_t weight_for(const std::string& name, const image_dir* dir, int32_t default_weight) {
  if (name.empty() || (name[0] != 'A' && name[0] != 'V')) return default_weight;
  // Only entries directly in a directory named exactly VIDEO_TS under image_root get a DVD weight.
  if (dir == nullptr || dir->dir_name != "VIDEO_TS" || dir->parent != image_root) return default_weight;
  int audio = 0, title_set = 0, part = 0;
  // VIDEO_TS.* and AUDIO_TS.* count as title set 0, part 0.
  if (name.compare(0, 8, "VIDEO_TS") == 0 || name.compare(0, 8, "AUDIO_TS") == 0) {
    audio = name[0] == 'A';
  } else if (name.compare(0, 4, "VTS_") == 0 || name.compare(0, 4, "ATS_") == 0) {
    audio = name[0] == 'A';
    if (name.size() < 8 || !is_digit(name[4]) || !is_digit(name[5]) || name[6] != '_' || !is_digit(name[7])) {
      return default_weight;
    }
    title_set = (name[4] - '0') * 10 + (name[5] - '0');
    part = name[7] - '0';
  } else {
    return default_weight;
  }
  std::string rest = name.size() > 8 ? name.substr(8) : "";
  // Each title set takes 12 consecutive weights, from IFO at 11199 - 12n through VOB parts 0 to 9
  // to BUP at 11188 - 12n, so weights fall in DVD file order; audio sits 10000 higher and needs
  // .AOB. Example: VTS_01_1.VOB gives 11198 - 12 - 1 = 11185.
  if (rest == (audio ? ".AOB" : ".VOB")) return 10000 * audio - 12 * title_set - part + 11198;
  if (rest == ".IFO") return 10000 * audio - 12 * title_set + 11199;
  if (rest == ".BUP") return 10000 * audio - 12 * title_set + 11188;
  return default_weight;
}

}  // namespace dvd
