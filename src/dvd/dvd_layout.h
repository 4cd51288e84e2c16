// DVD-Video layout: the weights that put the files of VIDEO_TS first in DVD
// order, the IFO fields that announce how many sectors each file occupies
// on the disc, and the gaps left after files shorter than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct image_dir;

namespace dvd {

// IFO fields (big-endian), byte offsets in the file.
namespace ifo {
inline constexpr int kIdentifier = 0;          // 12: "DVDVIDEO-VMG" / "DVDVIDEO-VTS"
inline constexpr int kIdentifierLength = 12;
inline constexpr int kLastSector = 12;         // 4: of the manager / title set
inline constexpr int kIfoLastSector = 28;      // 4: of the information file
inline constexpr int kTitleSetCount = 62;      // 2: VIDEO_TS.IFO only
inline constexpr int kMenuStart = 192;         // 4
inline constexpr int kTitleTableSector = 196;  // 4: VIDEO_TS.IFO: title search pointers
inline constexpr int kTitleStart = 196;        // 4: VTS_nn_0.IFO: title VOBs
// Title search pointer table: an 8-byte header, then 12 bytes per title
// whose last 4 are the start sector of the title's title set.
inline constexpr int kTitleCount = 0;          // 2
inline constexpr int kFirstTitleSetStart = 16; // 4, then every 12 bytes
inline constexpr int kTitleEntrySize = 12;
}  // namespace ifo

/// Largest number of title VOB parts per title set.
inline constexpr int kMaxTitleParts = 9;

/// The fields of VIDEO_TS.IFO.
struct manager_info {
  uint32_t last_sector = 0;
  uint32_t ifo_last_sector = 0;
  uint32_t menu_start = 0;
  uint32_t title_set_count = 0;
  /// The title-set start of every title, in table order.
  std::vector<uint32_t> title_starts;
};

/// The fields of VTS_nn_0.IFO.
struct title_set_info {
  uint32_t last_sector = 0;
  uint32_t ifo_last_sector = 0;
  uint32_t menu_start = 0;
  uint32_t title_start = 0;
};

enum class parse_result { ok, short_read, bad_identifier };

/// Reads the fields of a whole VIDEO_TS.IFO held in memory.
parse_result parse_manager(const uint8_t* data, size_t size, manager_info& out);
/// Reads the fields of a whole VTS_nn_0.IFO held in memory.
parse_result parse_title_set(const uint8_t* data, size_t size, title_set_info& out);

/// Sectors to leave free after each file of one title set (index 0: the
/// video manager).
struct gaps {
  uint32_t ifo = 0, menu = 0, title = 0, bup = 0;
  int title_parts = 0;
};

struct layout {
  uint32_t title_set_count = 0;
  std::vector<gaps> title_sets;  // title_set_count + 1 records
};

/// File sizes of one title set in whole sectors (rounded down); a missing
/// menu VOB is -1; titles is the sum of the title VOB parts found.
struct file_sectors {
  int64_t ifo = 0;
  int64_t menu = -1;
  int64_t titles = 0;
  int parts = 0;
};

/// The distinct title-set starts, ascending. Empty when the table does not
/// list exactly title_set_count of them (the message is reported).
std::vector<uint32_t> title_set_starts(const manager_info& vmg);
/// Gaps of the video manager; false (after a warning) when the IFO and the
/// files disagree. `first_title_set` is S[0], or L + 1 without title sets.
bool manager_gaps(const manager_info& vmg, const file_sectors& files, int64_t first_title_set, gaps& out);
/// Gaps of title set t of size `set_size` sectors; false after a warning.
bool title_set_gaps(const title_set_info& vts, const file_sectors& files, int64_t set_size, gaps& out);

/// The sectors of one side of the largest DVD (dual layer, ECMA-364). The
/// IFO sector numbers of a DVD-Video zone count from VIDEO_TS.IFO; a zone
/// that ends beyond this cannot be on a disc, and its gaps would run the
/// image towards the end of the sector numbers.
inline constexpr int64_t kMaxZoneSectors = 4173824;
/// Whether the zone, ending before sector zone_end (from VIDEO_TS.IFO) with
/// the end of `what` (the video manager, title set N), is within reach;
/// false after a warning.
bool zone_within_reach(int64_t zone_end, const std::string& what);

/// Sectors to leave free after the file of that name.
uint32_t gap_for_name(const layout& dvd, const std::string& name);
/// The sort weight of an entry of `dir`: DVD order inside the root's
/// VIDEO_TS directory, the default weight elsewhere.
int32_t weight_for(const std::string& name, const image_dir* dir, int32_t default_weight);

/// Reads the layout of the DVD tree at root (root/VIDEO_TS/...); nothing,
/// after the warnings, when it cannot be read.
std::optional<layout> read_layout(const std::string& root);

}  // namespace dvd
