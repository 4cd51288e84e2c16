/*
 * Reads a directory of a previous ISO 9660 session from a sector_source and turns its records into
 * old_record values for the merge. old_session_root finds the primary descriptor and copies its
 * root record. read_old_records decodes one directory: it names each record from its Rock Ridge NM
 * entry, or else from its identifier without the version, and then applies the lines of an old
 * translation table. old_rr_signatures, old_rr_compare and old_rr_links walk a record's System Use
 * area and its continuations for other uses. Faults come back as old_status values, and two flags
 * shared by all calls make the XA notice and the missing-names warning print once.
 */
#include "multi/old_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "diag/diag.h"
#include "run/run_local.h"
#include "multi/old_layout.h"
#include "iso9660/susp_layout.h"
#include "iso9660/susp_walk.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "iso9660/image_read.h"
#include "iso9660/sector_source.h"

namespace {

// Set by both check_area and read_old_records, so whichever meets an XA record first prints the
// notice.
run_local<bool> g_xa_noticed;
run_local<bool> g_no_names_warned;

old_status fault(old_fault kind, std::string detail) {
  old_status status;
  status.fault = kind;
  status.detail = std::move(detail);
  return status;
}

// snprintf truncates anything longer than 255 characters, so very long details come out cut short.
template <typename... Args>
std::string text(const char* fmt, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

bool signature_is(const uint8_t* entry, const char* signature) {
  return entry[0] == uint8_t(signature[0]) && entry[1] == uint8_t(signature[1]);
}

// Only SUSP versions 1 and 2 pass; each walker decides whether another version stops it.
bool version_ok(const uint8_t* entry) { return entry[susp::kVersion] == 1 || entry[susp::kVersion] == 2; }

void warn_version(const uint8_t* entry) {
  warn_code(-1, "**BAD RRVERSION (%d) for %c%c\n", entry[susp::kVersion], entry[0], entry[1]);
}

// Prints two lines: the bytes in hex, then the same bytes as characters, with '.' for anything not
// alphanumeric, punctuation or a blank.
void dump(const char* label, const uint8_t* bytes, uint32_t length) {
  std::string hex = label, chars = std::string(label) + " ";
  for (uint32_t i = 0; i < length; i++) {
    hex += text(" %02X", bytes[i]);
    chars += (std::isalnum(bytes[i]) || std::ispunct(bytes[i]) || bytes[i] == ' ') ? char(bytes[i]) : '.';
  }
  diag_printf("%s\n", hex.c_str());
  diag_printf("%s\n", chars.c_str());
}

// Requiring more than 13 bytes guarantees room for the whole 14-byte XA record that callers then
// step over.
bool starts_with_xa(const uint8_t* area, uint32_t length) {
  return length > 13 && area[old_xa::kSignature] == 'X' && area[old_xa::kSignature + 1] == 'A' &&
         area[old_xa::kZero] == 0;
}

// The check made before the entries of an area are walked: a leading XA
// record is skipped; a first entry of length 0 means the disc cannot be read
// as Rock Ridge. record is given when the area belongs to a record being
// named, for the dump of that record.
old_status check_area(const uint8_t** area, uint32_t* length, const uint8_t* record, const std::string& iso_name) {
  if (starts_with_xa(*area, *length)) {
    if (!g_xa_noticed) warn_code(-1, "Found XA directory extension record.\n");
    g_xa_noticed = true;
    *area += old_xa::kSize;
    *length -= old_xa::kSize;
  } else if (*length > 13 && (*area)[susp::kLength] == 0) {
    if (record != nullptr) {
      dump("ISOREC:", record, record[dr::kLength]);
      dump("XA REC:", *area, *length);
      warn_code(-1, "Problems with old ISO directory entry for file: '%s'.\n", iso_name.c_str());
    }
    old_status status = fault(old_fault::rr_illegal, "a System Use area begins with an entry of length 0");
    status.iso_name = iso_name;
    return status;
  }
  // A bad version is only dumped here; the walk that follows is what reports it as a warning or a
  // fault.
  if (*length >= 4 && !version_ok(*area)) dump("BAD RR ATTRIBUTES:", *area, *length);
  return {};
}

// A name taken from the old session must name one file: not empty, not "."
// or "..", without "/" or NUL (the merge builds paths from it).
bool usable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string identifier_of(const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(record + dr::kName), record[dr::kNameLength]);
}

// The entries of an area and its continuation parts, followed by the image
// reader's one rule (walk_susp_chain); the ST entry that ends a part is not
// shown to the visitor. A malformed part is a structure fault, a part that
// cannot be read a read fault.
old_status walk_area(sector_source& source, const uint8_t* area, uint32_t length,
                     const std::function<bool(const uint8_t* entry, uint32_t length)>& visit) {
  auto error = walk_susp_chain(source, area, length, [&](const uint8_t* entry, uint32_t entry_length) {
    if (susp_is(entry, susp::kTerminator)) return true;
    return visit(entry, entry_length);
  });
  // A malformed part becomes a structure fault, while a failed read is described as "a
  // continuation area".
  if (!error) return {};
  if (error->kind == read_fault::malformed) return fault(old_fault::structure, error->what);
  return old_read_fault(*error, "a continuation area", source);
}

}  // namespace

// Keeps the read kind and errno. A read beyond the end names the image's sector count; any other
// failure carries the reader's own error text.
old_status old_read_fault(const read_error& error, const std::string& what, const sector_source& source) {
  old_status status;
  status.fault = old_fault::read;
  status.read_kind = error.kind;
  status.error_number = error.error_number;
  std::string sector = std::to_string(error.sector);
  if (error.kind == read_fault::beyond_end) {
    status.detail = what + " at sector " + sector + " lies beyond the end of the image (" +
                    std::to_string(source.sector_count()) + " sectors)";
  } else {
    status.detail = "reading " + what + " at sector " + sector + " failed: " + error.what;
  }
  return status;
}

// Searches at most kSearchLimit sectors from first_sector. A malformed descriptor is a structure
// fault. The volume set size must be 1, and the root record must be exactly pvd::kRootRecordSize
// bytes long with a 1-byte identifier. root_record must have room for those raw bytes.
old_status old_session_root(sector_source& source, uint32_t first_sector, uint8_t* root_record) {
  auto found = find_primary_descriptor(source, first_sector, old_pvd::kSearchLimit);
  if (!found) {
    if (found.error().kind == read_fault::malformed) return fault(old_fault::structure, found.error().what);
    return old_read_fault(found.error(), "the volume descriptor", source);
  }
  const decoded_descriptor& descriptor = found.value();
  if (descriptor.volume_set_size != 1) {
    return fault(old_fault::structure, text("the descriptor at sector %u gives a volume set size of %u",
                                            descriptor.sector, unsigned(descriptor.volume_set_size)));
  }
  const decoded_record& root = descriptor.root;
  if (root.length != pvd::kRootRecordSize || root.identifier.size() != 1) {
    return fault(old_fault::structure,
                 text("the root directory record at sector %u has length %u and an identifier of %u bytes",
                      descriptor.sector, unsigned(root.length), unsigned(root.identifier.size())));
  }
  std::memcpy(root_record, descriptor.bytes.data() + pvd::kRootRecord, pvd::kRootRecordSize);
  return {};
}

// The area starts after the identifier, at dr::system_use_start, and runs to the record length.
// When that start is at or past the length, the area is empty and points at the record's end. A
// leading XA record is dropped and reported through *xa.
void old_record_area(const uint8_t* record, uint32_t length, const uint8_t** area, uint32_t* area_length, bool* xa) {
  uint32_t start = dr::system_use_start(record[dr::kNameLength]);
  *xa = false;
  if (start >= length) {
    *area = record + length;
    *area_length = 0;
    return;
  }
  *area = record + start;
  *area_length = length - start;
  if (starts_with_xa(*area, *area_length)) {
    *xa = true;
    *area += old_xa::kSize;
    *area_length -= old_xa::kSize;
  }
}

// Example: an area holding PX, NM and TF yields OLD_RR_PX | OLD_RR_NM | OLD_RR_TF, which is 0x89.
// A bad version stops the walk and yields 0. A walk fault also yields 0, with the fault in
// *status.
uint32_t old_rr_signatures(sector_source& source, const uint8_t* area, uint32_t length, old_status* status) {
  static const struct {
    const char* signature;
    uint32_t bit;
  } kKnown[] = {{"PX", OLD_RR_PX}, {"PN", OLD_RR_PN}, {"SL", OLD_RR_SL}, {"NM", OLD_RR_NM}, {"CL", OLD_RR_CL},
                {"PL", OLD_RR_PL}, {"RE", OLD_RR_RE}, {"TF", OLD_RR_TF}, {"SP", OLD_RR_SP}, {"AA", OLD_RR_AA}};
  uint32_t bits = 0;
  bool bad = false;
  old_status walked = walk_area(source, area, length, [&](const uint8_t* entry, uint32_t) {
    if (!version_ok(entry)) {
      warn_version(entry);
      bad = true;
      return false;
    }
    for (const auto& known : kKnown) {
      if (signature_is(entry, known.signature)) bits |= known.bit;
    }
    return true;
  });
  *status = walked;
  if (bad || !walked.ok()) return 0;
  return bits;
}

namespace {

// Names one record from its NM entry; without one, from the identifier.
old_status name_record(sector_source& source, const uint8_t* raw_record, old_record& record) {
  // A record without an area, for example one read with no_rr, is named from its identifier alone.
  if (!record.area.empty()) {
    const uint8_t* area = record.area.data();
    uint32_t length = uint32_t(record.area.size());
    old_status checked = check_area(&area, &length, raw_record, record.identifier);
    if (!checked.ok()) return checked;
    bool found = false, bad = false;
    old_status walked = walk_area(source, area, length, [&](const uint8_t* entry, uint32_t entry_length) {
      if (!version_ok(entry)) {
        warn_version(entry);
        bad = true;
        return false;
      }
      // Only the first NM entry counts. An NM with no name bytes gives an empty name, which
      // usable_name rejects, so the identifier is used instead.
      if (!found && signature_is(entry, "NM") && entry_length >= uint32_t(rrip::nm::kName)) {
        record.name.assign(reinterpret_cast<const char*>(entry + rrip::nm::kName), entry_length - rrip::nm::kName);
        found = true;
      }
      return true;
    });
    // A structure fault from the walk is reported as rr_name, so naming faults carry the record's
    // identifier.
    if (!walked.ok() || bad) {
      old_status status = walked.ok() ? fault(old_fault::rr_name, "bad Rock Ridge version") : walked;
      if (status.fault == old_fault::structure) status.fault = old_fault::rr_name;
      status.iso_name = record.identifier;
      return status;
    }
    if (found && usable_name(record.name)) {
      record.name_from_nm = true;
      return {};
    }
  }
  // The identifier is cut at its version separator: "README.TXT;1" gives "README.TXT". An
  // identifier that begins with ';' would give an empty name, so the whole identifier is kept.
  record.name = record.identifier.substr(0, record.identifier.find(';'));
  if (record.name.empty()) record.name = record.identifier;
  record.name_from_nm = false;
  return {};
}

// Applies the lines of an old translation table to the records it names.
void apply_table(const std::string& table, std::vector<old_record>& records) {
  // emplace keeps the first record for an identifier that appears twice, which gives disc order
  // its priority.
  std::unordered_map<std::string, size_t> by_identifier;
  size_t longest = 0;
  for (size_t i = 0; i < records.size(); i++) {
    const uint8_t* r = records[i].record;
    by_identifier.emplace(identifier_of(r), i);
    longest = std::max<size_t>(longest, r[dr::kNameLength]);
  }
  size_t start = 0;
  while (start < table.size()) {
    // A line ends at a newline or a NUL byte, so a NUL-padded tail yields only empty lines, and
    // those are skipped.
    size_t end = table.find_first_of(std::string("\n\0", 2), start);
    if (end == std::string::npos) end = table.size();
    std::string_view line(table.data() + start, end - start);
    start = end + 1;
    if (line.size() < 3) continue;
    // The identifier runs from offset 2 to a blank; identifiers may hold
    // blanks themselves, so every blank is a candidate end and the first
    // record (in disc order) wins.
    size_t best = records.size(), best_end = 0;
    // The search starts at 3 so that the identifier has at least one character. No candidate is
    // longer than the longest identifier in the directory, which bounds the work done for each
    // line.
    for (size_t blank = line.find(' ', 3); blank != std::string_view::npos && blank - 2 <= longest;
         blank = line.find(' ', blank + 1)) {
      auto found = by_identifier.find(std::string(line.substr(2, blank - 2)));
      if (found != by_identifier.end() && found->second < best) {
        best = found->second;
        best_end = blank;
      }
    }
    if (best == records.size()) continue;
    // Example: in "F A.TXT;1 \tlong name.txt" the blank at offset 9 ends "A.TXT;1". The long name
    // follows the first tab after that point, and the record's table_text becomes "F\tlong
    // name.txt\n".
    size_t tab = line.find('\t', best_end);
    if (tab == std::string_view::npos) continue;
    std::string_view long_name = line.substr(tab + 1);
    if (!usable_name(long_name)) continue;
    old_record& record = records[best];
    record.table_text = std::string(1, line[0]) + "\t" + std::string(long_name) + "\n";
    // An NM name outranks the table; the table text is still kept for reuse.
    if (!record.name_from_nm) record.name = std::string(long_name);
  }
}

}  // namespace

old_status read_old_records(sector_source& source, const uint8_t* dir_record, const old_read_options& options,
                            std::vector<old_record>& out) {
  out.clear();
  uint32_t extent = get_le32(dir_record + dr::kExtent);
  uint32_t size = get_le32(dir_record + dr::kDataLength);
  // The size limit is checked before anything is read, so a hostile length is refused outright.
  if (size > kOldDirectoryLimit) {
    return fault(old_fault::structure, text("the directory at sector %u claims %u bytes", extent, size));
  }
  // The size is rounded up to whole sectors: one byte over a sector takes two.
  uint32_t sectors = (size + kOldSectorSize - 1) / kOldSectorSize;
  // Checked before the buffer is made: a hostile length must not cost memory.
  std::string directory = "a directory of " + std::to_string(size) + " bytes";
  if (auto beyond = beyond_end(extent, sectors, source.sector_count())) return old_read_fault(*beyond, directory, source);
  auto decoded = read_directory(source, extent, size, kOldDirectoryLimit);
  if (!decoded) {
    if (decoded.error().kind != read_fault::malformed) return old_read_fault(decoded.error(), directory, source);
    return fault(old_fault::structure, decoded.error().what);
  }
  bool any_area = false;
  uint32_t table_extent = 0, table_size = 0;
  for (const decoded_record& d : decoded.value()) {
    uint32_t name_length = uint32_t(d.identifier.size());
    // Every record needs an identifier, because names and the dot tests below read its first byte.
    if (name_length == 0) {
      return fault(old_fault::structure, text("a record without identifier in the directory at sector %u", extent));
    }
    const uint8_t* raw = d.bytes.data();
    uint32_t length = d.length;
    old_record record;
    std::memcpy(record.record, raw, dr::kFixedSize);
    // The stored record keeps the fixed part and at most 37 identifier bytes; the full identifier
    // stays in record.identifier.
    uint32_t kept = name_length > 37 ? 37 : name_length;
    record.record[dr::kNameLength] = uint8_t(kept);
    std::memcpy(record.record + dr::kName, raw + dr::kName, kept);
    record.identifier = identifier_of(raw);
    record.extent = get_le32(raw + dr::kExtent);
    record.size = get_le32(raw + dr::kDataLength);
    record.flags = raw[dr::kFlags];
    // The new session will point at an old file's data: it must be there.
    uint64_t data_sectors = (uint64_t(record.size) + kOldSectorSize - 1) / kOldSectorSize;
    // Files at extent 0 are exempt because they have no data to point at. The 64-bit sum cannot
    // wrap for a large extent.
    if (!record.is_dir() && record.extent != 0 && uint64_t(record.extent) + data_sectors > source.sector_count()) {
      return fault(old_fault::structure,
                   text("a file of %u bytes at sector %u (in the directory at sector %u) lies beyond the end "
                        "of the image (%llu sectors)",
                        record.size, record.extent, extent, (unsigned long long)source.sector_count()));
    }
    const uint8_t* area;
    uint32_t area_length;
    bool xa;
    old_record_area(raw, length, &area, &area_length, &xa);
    if (xa && !g_xa_noticed) {
      warn_code(-1, "Found XA directory extension record.\n");
      g_xa_noticed = true;
    }
    // With no_rr the area bytes are not kept, but any_area and has_area still note that they
    // exist, so a Rock Ridge disc read with no_rr does not set off the no-names warning.
    if (area_length != 0 || xa) any_area = true;
    if (!options.no_rr) record.area.assign(area, area + area_length);
    record.has_area = area_length != 0 || xa;
    old_status named = name_record(source, raw, record);
    if (!named.ok()) return named;
    // Identifier byte 0 names the directory itself ("."), and byte 1 its parent (".."). This
    // overrides any NM name.
    if (name_length == 1 && (raw[dr::kName] == 0 || raw[dr::kName] == 1)) {
      record.name = raw[dr::kName] == 0 ? "." : "..";
      record.name_from_nm = false;
    } else if (record.identifier.compare(0, options.table_name.size(), options.table_name) == 0) {
      record.name = options.table_name;
      table_extent = record.extent;
      table_size = table_extent == 0 ? 0 : record.size;
    }
    out.push_back(std::move(record));
  }
  if (table_extent != 0 && table_size != 0) {
    if (table_size > kOldDirectoryLimit) {
      return fault(old_fault::structure, text("the translation table at sector %u claims %u bytes", table_extent, table_size));
    }
    uint32_t table_sectors = (table_size + kOldSectorSize - 1) / kOldSectorSize;
    std::string what = "a translation table of " + std::to_string(table_size) + " bytes";
    if (auto beyond = beyond_end(table_extent, table_sectors, source.sector_count())) {
      return old_read_fault(*beyond, what, source);
    }
    // Whole sectors are read, but only table_size bytes are handed to apply_table.
    std::vector<uint8_t> table(uint64_t(table_sectors) * kOldSectorSize);
    if (auto error = source.read(table_extent, table_sectors, table.data())) return old_read_fault(*error, what, source);
    apply_table(std::string(reinterpret_cast<const char*>(table.data()), table_size), out);
  } else if (!any_area && !g_no_names_warned) {
    g_no_names_warned = true;
    diag_printf("Warning: Neither Rock Ridge (-R) nor TRANS.TBL (-T) \n");
    diag_printf("name translations were found on previous session.\n");
    diag_printf("ISO (8.3) file names have been used instead.\n");
  }
  return {};
}

// In PX only the file type bits (mode & 0xF000) are compared with the lstat result; a different
// type clears both outputs. In TF, flag bits 0 and 1 choose ctime and mtime, whose stamps sit one
// after another from kModify. Flags 0x03 compare ctime at kModify and mtime 7 bytes later.
old_status old_rr_compare(sector_source& source, const std::vector<uint8_t>& area_bytes,
                          const struct stat& link_status, bool* same, bool* same_type) {
  *same = true;
  *same_type = true;
  const uint8_t* area = area_bytes.data();
  uint32_t length = uint32_t(area_bytes.size());
  old_status checked = check_area(&area, &length, nullptr, "");
  if (!checked.ok()) return checked;
  old_status status;
  old_status walked = walk_area(source, area, length, [&](const uint8_t* entry, uint32_t entry_length) {
    if (!version_ok(entry)) {
      warn_version(entry);
      status = fault(old_fault::rr_compare, "bad Rock Ridge version");
      return false;
    }
    if (signature_is(entry, "PX") && entry_length >= uint32_t(rrip::px::kMode) + 4) {
      uint32_t mode = get_le32(entry + rrip::px::kMode);
      if ((mode & 0xF000) != (uint32_t(link_status.st_mode) & 0xF000)) {
        *same = false;
        *same_type = false;
      }
    } else if (signature_is(entry, "TF")) {
      // A TF too short to hold its flag byte counts as flags 0, so nothing is compared and the
      // file stays the same.
      uint32_t flags = entry_length > uint32_t(rrip::tf::kFlags) ? entry[rrip::tf::kFlags] : 0;
      // Long-form (17-byte) stamps cannot be compared with the 7-byte dates
      // this program records: such a file counts as changed.
      if (flags & 0x80) {
        *same = false;
        return true;
      }
      uint32_t at = rrip::tf::kModify;
      uint8_t date[7];
      const time_t stamps[2] = {link_status.st_ctime, link_status.st_mtime};
      for (int bit = 0; bit < 2; bit++) {
        if ((flags & (1u << bit)) == 0) continue;
        // A stamp that its flag announces but the entry cannot hold is an rr_compare fault and
        // stops the walk.
        if (at + 7 > entry_length) {
          status = fault(old_fault::rr_compare, text("TF entry of length %u misses its stamps", entry_length));
          return false;
        }
        format_date7(date, stamps[bit]);
        if (std::memcmp(date, entry + at, 7) != 0) *same = false;
        at += 7;
      }
    }
    return true;
  });
  // A fault from the walk itself takes precedence over a fault set inside the visitor.
  if (!walked.ok()) return walked;
  return status;
}

old_status old_rr_links(sector_source& source, const std::vector<uint8_t>& area_bytes,
                        const std::function<void(uint32_t)>& cl, const std::function<void()>& re) {
  const uint8_t* area = area_bytes.data();
  uint32_t length = uint32_t(area_bytes.size());
  old_status checked = check_area(&area, &length, nullptr, "");
  if (!checked.ok()) return checked;
  return walk_area(source, area, length, [&](const uint8_t* entry, uint32_t entry_length) {
    // Unlike the other walkers, a bad version here is only warned about and the walk goes on.
    if (!version_ok(entry)) warn_version(entry);
    // A CL too short to hold its extent is passed over; an RE carries no data, so re is called
    // with no argument.
    if (signature_is(entry, "CL") && entry_length >= uint32_t(rrip::cl::kLength)) {
      cl(get_le32(entry + rrip::cl::kExtent));
    } else if (signature_is(entry, "RE")) {
      re();
    }
    return true;
  });
}
