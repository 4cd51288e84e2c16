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

#include "iso9660/directory_record.h"
#include "iso9660/read_result.h"
#include "iso9660/sector_source.h"

inline constexpr uint32_t kOldSectorSize = sector_source::kSectorBytes;

enum class old_fault {
  none,
  read,        ///< a sector beyond the image, or a failed read
  descriptor_read,  ///< a sector of the descriptor search beyond the image, or a failed read
  descriptor,  ///< no usable primary volume descriptor where the session starts
  no_params,   ///< -M without the session parameters of -C
  bad_params,  ///< session parameters without a comma
  structure,   ///< records, entries or links that do not fit together
  rr_illegal,  ///< an area whose first entry has length 0 (a bad XA disc)
  rr_name,     ///< the Rock Ridge entries naming a record are broken
  rr_compare,  ///< the Rock Ridge entries compared with a new file are broken
};

struct old_status {
  old_fault fault = old_fault::none;
  std::string detail;  ///< what was wrong, with the numbers
  std::string iso_name;  ///< the identifier of the record concerned, if any
  read_fault read_kind = read_fault::malformed;  ///< for read faults: beyond the end or failed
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

/// The first primary volume descriptor in the 100 sectors from first_sector
/// on (the image reader's search), checked for what a previous session must
/// be (one volume, a root record of 34 bytes); copies its root directory
/// record (34 bytes).
old_status old_session_root(sector_source& source, uint32_t first_sector, uint8_t* root_record);

/// The read fault of a read_error: what was read (e.g. "a continuation
/// area"), where, and why (beyond the end of the image, or the source's own
/// text of a failed read).
old_status old_read_fault(const read_error& error, const std::string& what, const sector_source& source);

/// The system use area of a record (after the identifier and its padding
/// byte), with a leading CD-XA record skipped; sets *xa when one was.
void old_record_area(const uint8_t* record, uint32_t length, const uint8_t** area, uint32_t* area_length,
                     bool* xa);

/// The Rock Ridge signatures of an area and its continuation parts; 0 after
/// a bad version byte. A malformed area or continuation chain is a fault.
uint32_t old_rr_signatures(sector_source& source, const uint8_t* area, uint32_t length, old_status* status);

/// Reads all records of the directory that dir_record describes, in disc
/// order, and names them (NM, the old translation table, the identifier).
old_status read_old_records(sector_source& source, const uint8_t* dir_record, const old_read_options& options,
                            std::vector<old_record>& out);

/// Compares an old Rock Ridge area with a new file's link status: sets *same
/// when the file type and the recorded times agree, *same_type when the type
/// does.
old_status old_rr_compare(sector_source& source, const std::vector<uint8_t>& area, const struct stat& link_status,
                          bool* same, bool* same_type);

/// Calls cl(sector) for each CL entry and re() for each RE entry of the area,
/// up to an ST entry.
old_status old_rr_links(sector_source& source, const std::vector<uint8_t>& area,
                        const std::function<void(uint32_t)>& cl, const std::function<void()>& re);

/// The largest directory the reader accepts (bytes): far beyond any real
/// directory, small enough that a hostile length cannot exhaust memory.
inline constexpr uint32_t kOldDirectoryLimit = 64u << 20;
