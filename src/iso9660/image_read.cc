/*
 * Decodes an existing image from the bottom up. decode_directory_record checks a record's length
 * and identifier against the bytes in reach before copying any field. decode_volume_descriptor
 * checks the standard identifier and the block size, and decodes the root record from the
 * descriptor's own bytes. The readers fetch sectors from a sector_source and hand them to these
 * decoders. walk_susp_chain follows a System Use area through its CE continuation parts with a
 * visitor, and read_susp_area collects each visited entry. Each fault returns as a read_error with
 * the numbers found, and no state is kept between calls.
 */
#include "iso9660/image_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "iso9660/susp_walk.h"
#include "iso9660/volume_descriptor.h"

namespace {

// The one sector size used for descriptor reads, directory buffers and the bound on continuation
// parts.
constexpr uint32_t kSector = sector_source::kSectorBytes;

// For both-byte-order 16-bit fields only the leading little-endian half is read.
uint16_t le16(const uint8_t* p) { return uint16_t(get_le16(p)); }

// Copies exactly width bytes, zero bytes and blanks included, with nothing trimmed.
std::string text(const uint8_t* p, int width) { return std::string(reinterpret_cast<const char*>(p), size_t(width)); }

}  // namespace

read_result<decoded_record> decode_directory_record(const uint8_t* p, uint32_t available) {
  if (available < 1) return read_failure("no room for a directory record (0 bytes left)");
  uint32_t length = p[dr::kLength];
  // The 34-byte minimum also keeps every fixed field, up to the identifier length byte, inside the
  // record.
  if (length < uint32_t(dr::kRootRecordSize)) {
    return read_failure("directory record length %u is shorter than the %d-byte minimum", length,
                        dr::kRootRecordSize);
  }
  if (length > available) {
    return read_failure("directory record of %u bytes runs past its sector (%u bytes left)", length, available);
  }
  uint32_t name_length = p[dr::kNameLength];
  // A 34-byte record allows only a one-byte identifier: 33 + 1 = 34.
  if (name_length == 0 || uint32_t(dr::kName) + name_length > length) {
    return read_failure("identifier of %u bytes does not fit a directory record of %u bytes", name_length, length);
  }
  decoded_record record;
  record.length = uint8_t(length);
  record.ext_attr_length = p[dr::kExtAttrLength];
  record.extent = get_le32(p + dr::kExtent);
  record.data_length = get_le32(p + dr::kDataLength);
  std::memcpy(record.date.data(), p + dr::kDate, record.date.size());
  record.flags = p[dr::kFlags];
  record.volume_sequence = le16(p + dr::kVolumeSequence);
  record.identifier = text(p + dr::kName, int(name_length));
  // Identifier length 1 gives 33 + 1 = 34; length 2 gives 33 + 2 + 1 = 36. When that reaches the
  // record length, system_use stays empty.
  uint32_t system_use = dr::system_use_start(name_length);
  if (system_use < length) record.system_use.assign(p + system_use, p + length);
  record.bytes.assign(p, p + length);
  return record;
}

read_result<decoded_descriptor> decode_volume_descriptor(const uint8_t* s, uint32_t at) {
  if (std::memcmp(s + vd::kStandardId, vd::kStandardIdText, vd::kStandardIdLength) != 0) {
    return read_failure("sector %u holds no volume descriptor (standard identifier '%.5s')", at,
                        reinterpret_cast<const char*>(s + vd::kStandardId));
  }
  decoded_descriptor d;
  d.sector = at;
  d.type = s[vd::kType];
  d.version = s[vd::kVersion];
  std::memcpy(d.bytes.data(), s, d.bytes.size());
  if (d.type == vd::kTypeBootRecord) d.boot_system_id = text(s + boot_record::kBootSystemId, 32);
  // Other descriptor types, boot records included, end here with only the common fields filled.
  if (d.type != vd::kTypePrimary && d.type != vd::kTypeSupplementary) return d;
  d.volume_flags = s[pvd::kVolumeFlags];
  d.system_id = text(s + pvd::kSystemId, pvd::kShortIdWidth);
  d.volume_id = text(s + pvd::kVolumeId, pvd::kShortIdWidth);
  d.volume_space_size = get_le32(s + pvd::kVolumeSpaceSize);
  std::memcpy(d.escape_sequences.data(), s + pvd::kEscapeSequences, d.escape_sequences.size());
  d.volume_set_size = le16(s + pvd::kVolumeSetSize);
  d.volume_sequence = le16(s + pvd::kVolumeSequence);
  d.logical_block_size = le16(s + pvd::kLogicalBlockSize);
  d.path_table_size = get_le32(s + pvd::kPathTableSize);
  d.l_path_table = get_le32(s + pvd::kLPathTable);
  // The M path table location is recorded big-endian only, hence get_be32.
  d.m_path_table = get_be32(s + pvd::kMPathTable);
  // Every reader counts in 2048-byte sectors, so any other block size is refused.
  if (d.logical_block_size != kSector) {
    return read_failure("volume descriptor at sector %u has logical block size %u, not %u", at,
                        unsigned(d.logical_block_size), kSector);
  }
  // Only the descriptor's 34 bytes are in reach, so a root record claiming more fails.
  auto root = decode_directory_record(s + pvd::kRootRecord, pvd::kRootRecordSize);
  if (!root) return read_failure("root record of the descriptor at sector %u: %s", at, root.error().what.c_str());
  d.root = std::move(root.value());
  return d;
}

read_result<std::vector<decoded_descriptor>> read_volume_descriptors(sector_source& source, uint32_t session_start,
                                                                     uint32_t max_count) {
  std::vector<decoded_descriptor> found;
  uint8_t sector[kSector];
  for (uint32_t i = 0; i < max_count; i++) {
    // Descriptors start 16 sectors into the session. The sum is 64-bit so that passing UINT32_MAX
    // is caught rather than wrapped.
    uint64_t at = uint64_t(session_start) + 16 + i;
    if (at > UINT32_MAX) return read_failure("volume descriptors run past sector %u", UINT32_MAX);
    if (auto error = source.read(uint32_t(at), 1, sector)) return *error;
    auto d = decode_volume_descriptor(sector, uint32_t(at));
    if (!d) return d.error();
    // The terminator is kept in the result as well.
    bool last = d->type == vd::kTypeTerminator;
    found.push_back(std::move(d.value()));
    if (last) return found;
  }
  return read_failure("no set terminator among the %u volume descriptors from sector %u", max_count,
                      session_start + 16);
}

read_result<decoded_descriptor> find_primary_descriptor(sector_source& source, uint32_t first_sector,
                                                        uint32_t limit) {
  uint8_t sector[kSector];
  for (uint32_t i = 0; i < limit; i++) {
    uint64_t at = uint64_t(first_sector) + i;
    if (at > UINT32_MAX) {
      read_error error = read_failure("sector %llu is beyond the sectors an image can address", (unsigned long long)at);
      // Marked beyond_end with the sector, as a source would report reading past its end.
      error.kind = read_fault::beyond_end;
      error.sector = at;
      return error;
    }
    if (auto error = source.read(uint32_t(at), 1, sector)) return *error;
    // Sectors of another type or without the standard identifier are skipped, not errors. The
    // decode of a match can still fail, for example on its block size.
    if (sector[vd::kType] != vd::kTypePrimary ||
        std::memcmp(sector + vd::kStandardId, vd::kStandardIdText, vd::kStandardIdLength) != 0) {
      continue;
    }
    return decode_volume_descriptor(sector, uint32_t(at));
  }
  return read_failure("no primary volume descriptor in the %u sectors from sector %u", limit, first_sector);
}

read_result<std::vector<decoded_record>> read_directory(sector_source& source, uint32_t extent, uint32_t data_length,
                                                        uint32_t max_bytes) {
  if (data_length > max_bytes) {
    return read_failure("directory at sector %u claims %u bytes, more than the %u accepted", extent, data_length,
                        max_bytes);
  }
  // Rounds up: 2049 bytes need 2 sectors, and 0 bytes need none and read nothing.
  uint32_t sectors = (data_length + kSector - 1) / kSector;
  // A directory that cannot fit the source fails before its buffer is
  // made: a hostile image's many directories claiming a megabyte each cost
  // nothing to refuse.
  if (auto error = beyond_end(extent, sectors, source.sector_count())) return *error;
  std::vector<uint8_t> bytes(size_t(sectors) * kSector);
  if (sectors != 0) {
    if (auto error = source.read(extent, sectors, bytes.data())) return *error;
  }
  std::vector<decoded_record> records;
  uint32_t position = 0;
  while (position < data_length) {
    uint32_t in_sector = position % kSector;
    // From position 2100 (52 bytes into its sector) this jumps to 4096.
    if (bytes[position] == 0) {
      // The rest of this sector is unused.
      position += kSector - in_sector;
      continue;
    }
    // Bounded by the sector end and by data_length: at 4000 of a 4050-byte directory, min(96, 50)
    // = 50.
    uint32_t available = std::min(kSector - in_sector, data_length - position);
    auto record = decode_directory_record(bytes.data() + position, available);
    if (!record) {
      return read_failure("directory at sector %u, byte %u: %s", extent, position, record.error().what.c_str());
    }
    // A decoded length is at least 34, so the loop always advances.
    position += record->length;
    records.push_back(std::move(record.value()));
  }
  return records;
}

std::string susp_signature_text(const uint8_t* entry) {
  std::string out;
  for (int i = 0; i < 2; i++) {
    uint8_t c = entry[susp::kSignature + i];
    // Printable ASCII is kept; any other byte, 0x00 for one, becomes the four characters \x00,
    // which fit the 5-byte buffer with its NUL.
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::optional<read_error> walk_susp_chain(sector_source& source, const uint8_t* area, uint32_t size,
                                          const std::function<bool(const uint8_t*, uint32_t)>& visit,
                                          uint32_t max_continuations) {
  // Holds the (sector, offset) of each continuation part read. The first area has no sector
  // address and is not in the set.
  std::set<std::pair<uint32_t, uint32_t>> parts_seen;
  // After the first part, part points into this one buffer. Each read overwrites the previous
  // part, so the next read waits until the whole part has been visited.
  uint8_t sector[kSector];
  const uint8_t* part = area;
  uint32_t part_size = size;
  for (uint32_t parts = 0;; parts++) {
    bool has_next = false, stopped = false;
    uint32_t next_sector = 0, next_offset = 0, next_length = 0, short_ce = 0;
    susp_walk_result walked = walk_susp_area(part, part_size, [&](const uint8_t* p, uint32_t length, uint32_t) {
      // Only the first CE of a part is taken. A short one ends the walk before visit sees it.
      if (susp_is(p, "CE") && !has_next) {
        if (length < uint32_t(susp::ce::kLength)) {
          short_ce = length;
          return false;
        }
        has_next = true;
        next_sector = get_le32(p + susp::ce::kExtent);
        next_offset = get_le32(p + susp::ce::kOffset);
        next_length = get_le32(p + susp::ce::kContinuationLength);
      }
      if (!visit(p, length)) stopped = true;
      return !stopped;
    });
    // Reported before the stopped check; the visitor never saw the short CE.
    if (short_ce != 0) return read_failure("CE entry of length %u", short_ce);
    // The visitor ended the walk: no error, and no continuation is followed.
    if (stopped) return std::nullopt;
    if (walked.end == susp_walk_end::bad_length) {
      return read_failure("System Use entry %s of length %u at byte %u of a %u-byte area",
                          susp_signature_text(part + walked.offset).c_str(), walked.length, walked.offset, part_size);
    }
    if (!has_next) return std::nullopt;
    // parts counts continuations already followed; with 32 allowed, a CE in the 33rd part fails.
    if (parts + 1 > max_continuations) {
      return read_failure("more than %u continuation areas in a row", max_continuations);
    }
    // Written as a subtraction so it cannot overflow: offset 2000 allows up to 48 bytes, and 49
    // fails.
    if (next_offset >= kSector || next_length > kSector - next_offset) {
      return read_failure("continuation area at sector %u, offset %u, of %u bytes leaves its sector", next_sector,
                          next_offset, next_length);
    }
    if (!parts_seen.insert({next_sector, next_offset}).second) {
      return read_failure("continuation areas form a loop (sector %u, offset %u is reached twice)", next_sector,
                          next_offset);
    }
    if (auto error = source.read(next_sector, 1, sector)) return error;
    part = sector + next_offset;
    part_size = next_length;
  }
}

read_result<std::vector<decoded_susp_entry>> read_susp_area(sector_source& source, const uint8_t* area, uint32_t size,
                                                            uint32_t skip, uint32_t max_continuations) {
  std::vector<decoded_susp_entry> entries;
  // skip is clamped so that size - start cannot wrap; skip 10 over a 4-byte area leaves nothing to
  // walk.
  uint32_t start = std::min(skip, size);
  auto error = walk_susp_chain(
      source, area + start, size - start,
      [&](const uint8_t* p, uint32_t length) {
        decoded_susp_entry entry;
        // The signature bytes are copied as they are, printable or not.
        entry.signature[0] = char(p[0]);
        entry.signature[1] = char(p[1]);
        entry.version = p[susp::kVersion];
        entry.bytes.assign(p, p + length);
        entries.push_back(std::move(entry));
        return true;
      },
      max_continuations);
  // Entries gathered before a failure are dropped with it.
  if (error) return *error;
  return entries;
}
