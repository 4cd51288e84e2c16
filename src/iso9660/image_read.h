// Decoders for the structures of an existing ISO 9660 image: volume
// descriptors, directory records and System Use areas. Every length is
// checked against what remains before it is used; every failure comes back
// as a read_error saying what was wrong, with the numbers found.
#pragma once

#include <array>
#include <cstdint>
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

/// The entries of a System Use area (after `skip` bytes, the SP entry's
/// skip value), following the continuation entries (the last CE of each part
/// counts) into other sectors. More than max_continuations parts, a part met
/// twice, or a part outside its sector is an error.
read_result<std::vector<decoded_susp_entry>> read_susp_area(sector_source& source, const uint8_t* area,
                                                            uint32_t size, uint32_t skip = 0,
                                                            uint32_t max_continuations = 32);
