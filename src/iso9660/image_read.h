// Decoders for the structures of an existing ISO 9660 image: volume
// descriptors, directory records and System Use areas. Every length is
// checked against what remains before it is used; every failure comes back
// as a read_error saying what was wrong, with the numbers found.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "iso9660/read_result.h"
#include "iso9660/sector_source.h"

/// One directory record (ECMA-119 9.1).
struct decoded_record {
  uint8_t length = 0;
  uint8_t ext_attr_length = 0;
  uint32_t extent = 0;       // little-endian half
  uint32_t data_length = 0;  // little-endian half
  std::array<uint8_t, 7> date{};
  uint8_t flags = 0;
  uint16_t volume_sequence = 0;
  std::string identifier;            // the identifier bytes as recorded
  std::vector<uint8_t> system_use;   // after the identifier and its pad byte
  std::vector<uint8_t> bytes;        // the whole record as recorded
  bool is_directory() const { return (flags & 0x02) != 0; }
  /// "." (identifier 0x00) or ".." (0x01).
  bool is_dot() const { return identifier.size() == 1 && identifier[0] == 0; }
  bool is_dotdot() const { return identifier.size() == 1 && identifier[0] == 1; }
};

/// Decodes the record at p, of which `available` bytes may be read.
read_result<decoded_record> decode_directory_record(const uint8_t* p, uint32_t available);

/// One volume descriptor (ECMA-119 8). The fields after the version are
/// filled for primary and supplementary descriptors only.
struct decoded_descriptor {
  uint32_t sector = 0;  // where it was found
  uint8_t type = 0;
  uint8_t version = 0;
  uint8_t volume_flags = 0;
  std::string system_id;  // raw, blanks kept
  std::string volume_id;
  uint32_t volume_space_size = 0;
  std::array<uint8_t, 32> escape_sequences{};
  uint16_t volume_set_size = 0;
  uint16_t volume_sequence = 0;
  uint16_t logical_block_size = 0;
  uint32_t path_table_size = 0;
  uint32_t l_path_table = 0;
  uint32_t m_path_table = 0;
  decoded_record root;
  std::string boot_system_id;  // boot records
  std::array<uint8_t, 2048> bytes{};  // the whole sector as read
};

/// Decodes one descriptor sector (2048 bytes).
read_result<decoded_descriptor> decode_volume_descriptor(const uint8_t* sector, uint32_t at);

/// The descriptors of the session starting at `session_start`, from its
/// sector 16 up to and including the set terminator. At most max_count
/// descriptors are read before the missing terminator is an error.
read_result<std::vector<decoded_descriptor>> read_volume_descriptors(sector_source& source,
                                                                     uint32_t session_start,
                                                                     uint32_t max_count = 64);

/// The first primary volume descriptor in the `limit` sectors from
/// first_sector on (a session's descriptors start 16 sectors into it; a
/// search from the session start finds them there). A read error of the
/// source comes back as it is; no descriptor in reach is malformed.
read_result<decoded_descriptor> find_primary_descriptor(sector_source& source, uint32_t first_sector,
                                                        uint32_t limit);

/// The records of a directory at `extent` of `data_length` bytes, in order.
/// A zero length byte means the rest of that sector is unused: the next
/// record starts in the next sector. Directories above max_bytes are refused.
read_result<std::vector<decoded_record>> read_directory(sector_source& source, uint32_t extent,
                                                        uint32_t data_length,
                                                        uint32_t max_bytes = 64u << 20);

/// One System Use entry with its bytes.
struct decoded_susp_entry {
  char signature[2] = {};
  uint8_t version = 0;
  std::vector<uint8_t> bytes;  // the whole entry, header included
};

/// Continuation parts followed from one System Use area.
inline constexpr uint32_t kMaxContinuations = 32;

/// The one way a System Use area and its continuation parts are followed
/// (SUSP 5.1), used by every reader of an existing image:
/// - the entries of a part are walked as walk_susp_area does (an ST entry
///   ends the part);
/// - the first CE entry of a part names the next part; a later CE in the
///   same part is visited but not followed (one continuation per part);
/// - a CE entry shorter than its 28 bytes is malformed;
/// - the next part must lie inside one sector, must not be met twice, and
///   at most max_continuations parts follow the area;
/// - the next part is read after the whole part has been visited.
/// visit(entry, length) gets each entry, the CE and ST entries included, and
/// returns false to end the walk there (no continuation is followed then).
/// Malformed parts are errors with the numbers; a failed or out-of-range
/// read of a part is the source's error as it came.
std::optional<read_error> walk_susp_chain(sector_source& source, const uint8_t* area, uint32_t size,
                                          const std::function<bool(const uint8_t*, uint32_t)>& visit,
                                          uint32_t max_continuations = kMaxContinuations);

/// The signature bytes of an entry as text: printable characters as they
/// are, others escaped as \xNN (an entry with NUL signature bytes must not
/// cut a message short).
std::string susp_signature_text(const uint8_t* entry);

/// The entries of a System Use area (after `skip` bytes, the SP entry's
/// skip value) and its continuation parts, followed by walk_susp_chain.
read_result<std::vector<decoded_susp_entry>> read_susp_area(sector_source& source, const uint8_t* area,
                                                            uint32_t size, uint32_t skip = 0,
                                                            uint32_t max_continuations = kMaxContinuations);
