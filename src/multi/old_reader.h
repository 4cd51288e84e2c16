// Decoding a previous session: its primary volume descriptor, its directory
// records, their System Use areas and continuation parts, and its translation
// tables. Everything here is outside input: every length and offset is
// checked against what the record, the area or the image holds, continuation
// chains are capped, and faults come back as values; the caller decides how
// the run ends. Warnings that do not stop the reading are printed here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "multi/old_source.h"
#include "iso9660/directory_record.h"

enum class old_fault {
  none,
  read,        ///< a sector beyond the image, or a failed read
  structure,   ///< records, entries or links that do not fit together
  rr_illegal,  ///< an area whose first entry has length 0 (a bad XA disc)
  rr_name,     ///< the Rock Ridge entries naming a record are broken
  rr_compare,  ///< the Rock Ridge entries compared with a new file are broken
};

struct old_status {
  old_fault fault = old_fault::none;
  std::string detail;  ///< what was wrong, with the numbers
  std::string iso_name;  ///< the identifier of the record concerned, if any
  int error_number = 0;  ///< the system's error for a failed read
  bool ok() const { return fault == old_fault::none; }
};

/// One record of an old directory, decoded and named.
struct old_record {
  /// Fixed part and identifier; an identifier longer than 37 bytes is cut
  /// to 37 (length byte 37), the rest of the name area is zero.
  uint8_t record[dr::kFixedSize + dr::kMaxName] = {};
  std::string identifier;  ///< the whole identifier as recorded
  uint32_t extent = 0;
  uint32_t size = 0;
  uint8_t flags = 0;
  bool has_area = false;      ///< the record has a system use area at all
  std::vector<uint8_t> area;  ///< Rock Ridge area (an XA record skipped); empty with no_rr
  std::string name;           ///< from NM, else the table, else the identifier
  bool name_from_nm = false;
  std::string table_text;  ///< type letter, tab, long name, newline
  bool is_dir() const { return (flags & dr::kFlagDirectory) != 0; }
};

struct old_read_options {
  bool no_rr = false;
  std::string table_name = "TRANS.TBL";
};

/// Searches the primary volume descriptor from first_sector on and copies
/// the root directory record (34 bytes).
old_status find_old_root(old_sector_source& source, uint32_t first_sector, uint8_t* root_record);

/// The system use area of a record (after the identifier and its padding
/// byte), with a leading CD-XA record skipped; sets *xa when one was.
void old_record_area(const uint8_t* record, uint32_t length, const uint8_t** area, uint32_t* area_length,
                     bool* xa);

/// Walks the entries of an area and its continuation parts. The visitor
/// gets each entry (length checked to be at least 4 and inside its part) and
/// returns false to stop. An ST entry ends the walk.
old_status walk_old_area(old_sector_source& source, const uint8_t* area, uint32_t length,
                         const std::function<bool(const uint8_t* entry, uint32_t length)>& visit);

/// The Rock Ridge signatures of an area and its continuation parts; 0 after
/// a bad version byte. A malformed area or continuation chain is a fault.
uint32_t old_rr_signatures(old_sector_source& source, const uint8_t* area, uint32_t length, old_status* status);

/// Reads all records of the directory that dir_record describes, in disc
/// order, and names them (NM, the old translation table, the identifier).
old_status read_old_records(old_sector_source& source, const uint8_t* dir_record, const old_read_options& options,
                            std::vector<old_record>& out);

/// Compares an old Rock Ridge area with a new file's link status: sets *same
/// when the file type and the recorded times agree, *same_type when the type
/// does.
old_status old_rr_compare(old_sector_source& source, const std::vector<uint8_t>& area, const struct stat& link_status,
                          bool* same, bool* same_type);

/// Calls cl(sector) for each CL entry and re() for each RE entry of the area,
/// up to an ST entry.
old_status old_rr_links(old_sector_source& source, const std::vector<uint8_t>& area,
                        const std::function<void(uint32_t)>& cl, const std::function<void()>& re);

/// The largest directory the reader accepts (bytes): far beyond any real
/// directory, small enough that a hostile length cannot exhaust memory.
inline constexpr uint32_t kOldDirectoryLimit = 64u << 20;
/// Continuation parts followed from one area.
inline constexpr int kOldContinuationLimit = 32;
