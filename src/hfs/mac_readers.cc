#include "hfs/mac_readers.h"

#include <cstring>

#include "hfs/mac_layouts.h"
#include "hfs/mac_names.h"

using namespace mac_layout;

namespace {

// The parts of an AppleSingle/AppleDouble file this layer uses.
struct double_entries {
  bool version2 = false;
  fork_place data, resource;
  uint8_t name[apple_double::kNameKeep] = {};
  size_t name_size = 0;
  bool has_name = false;
  uint8_t dates[apple_double::kDatesKeep] = {};
  size_t dates_size = 0;
  uint8_t finder[kFinderRecordSize] = {};
  bool has_finder = false;
};

// Reads the entry table; false when the header or any entry lies (even
// partly) outside the file.
bool read_entries(const mac_source& file, bool check_header, uint32_t magic, bool netatalk, double_entries& out) {
  uint8_t header[apple_double::kHeaderSize];
  if (file.read(0, header, sizeof header) != sizeof header) return false;
  uint32_t version = be32(header + apple_double::kVersion);
  if (check_header) {
    if (be32(header + apple_double::kMagic) != magic) return false;
    if (version != apple_double::kVersion1 && version != apple_double::kVersion2) return false;
  }
  out.version2 = version == apple_double::kVersion2;
  uint64_t count = be16(header + apple_double::kEntryCount);
  if (apple_double::kHeaderSize + count * apple_double::kEntrySize > file.size()) return false;
  for (uint64_t i = 0; i < count; i++) {
    uint8_t entry[apple_double::kEntrySize];
    if (file.read(apple_double::kHeaderSize + i * apple_double::kEntrySize, entry, sizeof entry) != sizeof entry) {
      return false;
    }
    uint32_t id = be32(entry + apple_double::kEntryId);
    uint64_t offset = be32(entry + apple_double::kEntryOffset);
    uint64_t length = be32(entry + apple_double::kEntryLength);
    if (offset + length > file.size()) return false;
    switch (id) {
      case apple_double::kDataFork:
        out.data = {true, offset, length};
        break;
      case apple_double::kResourceFork:
        out.resource = {true, offset, length};
        break;
      case apple_double::kRealName:
        out.name_size = file.read(offset, out.name, length < sizeof out.name ? size_t(length) : sizeof out.name);
        out.has_name = true;
        break;
      case apple_double::kFileInfo:
      case apple_double::kDates:
        if (id == apple_double::kFileInfo && !netatalk) break;
        if (netatalk && id == apple_double::kFileInfo) out.version2 = true;
        std::memset(out.dates, 0, sizeof out.dates);
        out.dates_size = file.read(offset, out.dates, length < sizeof out.dates ? size_t(length) : sizeof out.dates);
        break;
      case apple_double::kFinderInfo:
        std::memset(out.finder, 0, sizeof out.finder);
        file.read(offset, out.finder, length < sizeof out.finder ? size_t(length) : sizeof out.finder);
        out.has_finder = true;
        break;
      default:
        break;
    }
  }
  return true;
}

// The name, dates and Finder record common to AppleSingle and AppleDouble.
void apply_entries(const double_entries& entries, bool directory, const reader_options& options, mac_info& info) {
  if (entries.has_name) {
    // A Pascal string in a 32-byte field: the first byte is its length.
    if (entries.name_size == 32 && entries.name[0] < 0x20) {
      size_t length = entries.name[0] < kHfsNameMax ? entries.name[0] : kHfsNameMax;
      info.hfs_name = stored_hfs_name(entries.name + 1, length);
    } else {
      info.hfs_name = stored_hfs_name(entries.name, entries.name_size);
    }
  }
  auto date = [&](uint32_t value) {
    return entries.version2 ? from_y2k_date(value, options.utc_offset) : from_mac_date(value, options.utc_offset);
  };
  if (entries.dates_size >= 4) info.create_date = date(be32(entries.dates));
  if (entries.dates_size >= 8) info.modify_date = date(be32(entries.dates + 4));
  if (entries.has_finder) {
    if (directory) {
      apply_dir_finder(entries.finder, options.icon_position, info);
    } else {
      apply_file_finder(entries.finder, options.icon_position, info);
    }
  }
}


}  // namespace

time_t from_mac_date(uint32_t value, long utc_offset) {
  return time_t(int64_t(value) - kMacEpochOffset - utc_offset);
}

time_t from_y2k_date(uint32_t value, long utc_offset) {
  return time_t(int64_t(int32_t(value)) + kY2kEpochOffset - utc_offset);
}

void apply_file_finder(const uint8_t* record, bool icon_position, mac_info& info) {
  std::memcpy(info.type, record + file_finder::kType, 4);
  std::memcpy(info.creator, record + file_finder::kCreator, 4);
  info.finder_flags = be16(record + file_finder::kFlags);
  if (icon_position) {
    info.icon_vertical = int16_t(be16(record + file_finder::kVertical));
    info.icon_horizontal = int16_t(be16(record + file_finder::kHorizontal));
  } else {
    info.finder_flags &= uint16_t(~kHasBeenInited);
  }
}

void apply_dir_finder(const uint8_t* record, bool icon_position, mac_info& info) {
  info.finder_flags = be16(record + dir_finder::kFlags);
  if (!icon_position) {
    info.finder_flags &= uint16_t(~kHasBeenInited);
    return;
  }
  for (int i = 0; i < 4; i++) info.window[i] = int16_t(be16(record + dir_finder::kRect + 2 * i));
  info.icon_vertical = int16_t(be16(record + dir_finder::kVertical));
  info.icon_horizontal = int16_t(be16(record + dir_finder::kHorizontal));
  info.view = be16(record + dir_finder::kView);
  info.dir_extra[0] = be16(record + dir_finder::kExtra);
  info.dir_extra[1] = be16(record + dir_finder::kExtra + 2);
}

bool read_cap(const mac_source& file, bool directory, const reader_options& options, mac_info& info) {
  uint8_t bytes[cap::kReadSize] = {};
  size_t count = file.read(0, bytes, sizeof bytes);
  if (count <= cap::kNameFlags) return false;
  if (bytes[cap::kMagic] != cap::kMagicValue || bytes[cap::kVersion] != cap::kVersionValue) return false;
  bool has_name = (bytes[cap::kNameFlags] & cap::kHasName) != 0;
  if (directory && !has_name) return false;
  if (has_name && count > cap::kName) info.hfs_name = stored_hfs_name(bytes + cap::kName, count - cap::kName);
  if (directory) {
    apply_dir_finder(bytes, options.icon_position, info);
  } else {
    apply_file_finder(bytes, options.icon_position, info);
  }
  if (count >= cap::kModifyDate + 4) {
    if (bytes[cap::kDateFlags] & cap::kHasCreateDate) {
      info.create_date = from_mac_date(be32(bytes + cap::kCreateDate), options.utc_offset);
    }
    if (bytes[cap::kDateFlags] & cap::kHasModifyDate) {
      info.modify_date = from_mac_date(be32(bytes + cap::kModifyDate), options.utc_offset);
    }
  }
  return true;
}

bool read_apple_double(const mac_source& file, uint32_t row, bool directory, const reader_options& options,
                       mac_info& info) {
  bool netatalk = row == MAC_ROW_NETATALK;
  double_entries entries;
  if (!read_entries(file, !netatalk, apple_double::kDoubleMagic, netatalk, entries)) return false;
  apply_entries(entries, directory, options, info);
  // The header file stands for the resource fork: without entry 2 the fork
  // is empty, not the whole header.
  if (!directory) info.resource_fork = entries.resource.known ? entries.resource : fork_place{true, 0, 0};
  return true;
}

bool read_ethershare(const mac_source& file, bool directory, const reader_options& options, mac_info& info) {
  uint8_t bytes[ethershare::kHeaderSize] = {};
  size_t count = file.read(0, bytes, sizeof bytes);
  const uint8_t* finder;
  if (count >= ethershare::kUshareMinimum && be32(bytes + ethershare::kUshareMagic) == ethershare::kUshareMagicValue &&
      be16(bytes + ethershare::kUshareVersion) == ethershare::kUshareVersionValue) {
    finder = bytes + ethershare::kUshareFinder;
    info.create_date = time_t(be32(bytes + ethershare::kUshareCreateDate));
  } else if (count < ethershare::kHeaderSize) {
    return false;
  } else {
    finder = bytes + ethershare::kFinder;
    info.create_date = time_t(be32(bytes + ethershare::kCreateDate));
    info.modify_date = time_t(be32(bytes + ethershare::kModifyDate));
  }
  if (directory) {
    apply_dir_finder(finder, options.icon_position, info);
  } else {
    apply_file_finder(finder, options.icon_position, info);
    uint64_t size = file.size();
    info.resource_fork = {true, ethershare::kHeaderSize,
                          size > ethershare::kHeaderSize ? size - ethershare::kHeaderSize : 0};
  }
  return true;
}

bool read_sfm(const mac_source& file, const reader_options& options, mac_info& info) {
  uint8_t bytes[sfm::kSize];
  if (file.read(0, bytes, sizeof bytes) != sizeof bytes) return false;
  if (std::memcmp(bytes, sfm::kSignature, 4) != 0 || std::memcmp(bytes + 4, sfm::kVersion, 4) != 0) return false;
  apply_file_finder(bytes + sfm::kFinder, options.icon_position, info);
  return true;
}

bool looks_like_macbinary(const uint8_t* head, size_t count, uint64_t file_size) {
  if (count < macbinary::kHeaderSize) return false;
  if (head[macbinary::kOldVersion] != 0 || head[macbinary::kZero1] != 0 || head[macbinary::kZero2] != 0) return false;
  size_t name_length = head[macbinary::kNameLength];
  if (name_length < 1 || name_length > macbinary::kMaxNameLength) return false;
  for (size_t i = macbinary::kName; i < macbinary::kName + name_length; i++) {
    if (head[i] == 0) return false;
  }
  for (size_t i = macbinary::kType; i < macbinary::kCreator + 4; i++) {
    if (head[i] == 0) return false;
  }
  // Both forks must lie inside the file: a header that claims more is not
  // MacBinary (or is cut off), and its lengths must not be trusted.
  uint64_t data_length = be32(head + macbinary::kDataLength);
  uint64_t resource_length = be32(head + macbinary::kResourceLength);
  uint64_t resource_offset = macbinary::kHeaderSize + (data_length + macbinary::kPadding - 1) / macbinary::kPadding *
                                                          macbinary::kPadding;
  if (macbinary::kHeaderSize + data_length > file_size) return false;
  if (resource_length > 0 && resource_offset + resource_length > file_size) return false;
  return true;
}

bool read_macbinary(const mac_source& file, const reader_options& options, mac_info& info) {
  uint8_t head[macbinary::kHeaderSize];
  if (file.read(0, head, sizeof head) != sizeof head) return false;
  if (!looks_like_macbinary(head, sizeof head, file.size())) return false;
  std::memcpy(info.type, head + macbinary::kType, 4);
  std::memcpy(info.creator, head + macbinary::kCreator, 4);
  info.finder_flags = uint16_t(head[macbinary::kFlagsHigh] << 8 | head[macbinary::kFlagsLow]);
  if (options.icon_position) {
    info.icon_vertical = int16_t(be16(head + macbinary::kVertical));
    info.icon_horizontal = int16_t(be16(head + macbinary::kHorizontal));
  } else {
    info.finder_flags &= uint16_t(~kHasBeenInited);
  }
  info.create_date = from_mac_date(be32(head + macbinary::kCreateDate), options.utc_offset);
  info.modify_date = from_mac_date(be32(head + macbinary::kModifyDate), options.utc_offset);
  size_t name_length = head[macbinary::kNameLength];
  info.hfs_name = stored_hfs_name(head + macbinary::kName, name_length);
  uint64_t data_length = be32(head + macbinary::kDataLength);
  info.data_fork = {true, macbinary::kHeaderSize, data_length};
  info.resource_fork = {true,
                        macbinary::kHeaderSize + (data_length + macbinary::kPadding - 1) / macbinary::kPadding *
                                                     macbinary::kPadding,
                        be32(head + macbinary::kResourceLength)};
  return true;
}

bool looks_like_apple_single(const uint8_t* head, size_t count, uint64_t file_size) {
  if (count < apple_double::kHeaderSize) return false;
  if (be32(head + apple_double::kMagic) != apple_double::kSingleMagic) return false;
  uint32_t version = be32(head + apple_double::kVersion);
  if (version != apple_double::kVersion1 && version != apple_double::kVersion2) return false;
  uint64_t entries = be16(head + apple_double::kEntryCount);
  if (entries * apple_double::kEntrySize + apple_double::kHeaderSize > count) return false;
  for (uint64_t i = 0; i < entries; i++) {
    const uint8_t* entry = head + apple_double::kHeaderSize + i * apple_double::kEntrySize;
    uint64_t end = uint64_t(be32(entry + apple_double::kEntryOffset)) + be32(entry + apple_double::kEntryLength);
    if (end > file_size) return false;
  }
  return true;
}

bool read_apple_single(const mac_source& file, const reader_options& options, mac_info& info) {
  uint8_t head[apple_double::kHeadRead];
  size_t count = file.read(0, head, sizeof head);
  if (!looks_like_apple_single(head, count, file.size())) return false;
  double_entries entries;
  if (!read_entries(file, true, apple_double::kSingleMagic, false, entries)) return false;
  if (!entries.has_finder) return false;
  apply_entries(entries, false, options, info);
  // A fork without its entry is empty (the file itself is neither fork).
  info.data_fork = entries.data.known ? entries.data : fork_place{true, 0, 0};
  info.resource_fork = entries.resource.known ? entries.resource : fork_place{true, 0, 0};
  return true;
}

std::string fold_case(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

namespace {

std::string trimmed(const uint8_t* bytes, size_t size) {
  while (size > 0 && (bytes[size - 1] == ' ' || bytes[size - 1] == 0)) size--;
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

mac_dir_table read_exchange_table(const mac_source& file, long cluster_size) {
  mac_dir_table table;
  uint64_t per_cluster = cluster_size > 0 ? uint64_t(cluster_size) / exchange::kRecordSize : 0;
  uint64_t skip = cluster_size > 0 ? uint64_t(cluster_size) % exchange::kRecordSize : 0;
  uint64_t offset = 0;
  uint64_t in_cluster = 0;
  uint8_t record[exchange::kRecordSize];
  while (file.read(offset, record, sizeof record) == sizeof record) {
    offset += sizeof record;
    if (per_cluster > 0 && ++in_cluster == per_cluster) {
      offset += skip;
      in_cluster = 0;
    }
    size_t length = record[exchange::kNameLength];
    if (length == 0) continue;
    std::string key = trimmed(record + exchange::kShortName, exchange::kShortNameSize);
    std::string extension = trimmed(record + exchange::kExtension, exchange::kExtensionSize);
    if (!extension.empty()) key += "." + extension;
    table_record entry;
    entry.hfs_name = stored_hfs_name(record + exchange::kName, length < exchange::kMaxName ? length : exchange::kMaxName);
    std::memcpy(entry.finder, record + exchange::kFinder, sizeof entry.finder);
    table.emplace(fold_case(key), entry);
  }
  return table;
}

mac_dir_table read_xinet_table(const mac_source& file) {
  mac_dir_table table;
  uint8_t record[xinet::kRecordSize];
  for (uint64_t offset = 0; file.read(offset, record, sizeof record) == sizeof record; offset += sizeof record) {
    std::string name = stored_hfs_name(record + xinet::kName, xinet::kMaxName);
    if (name.empty()) continue;
    table_record entry;
    entry.hfs_name = name;
    std::memcpy(entry.finder, record + xinet::kFinder, sizeof entry.finder);
    table.emplace(fold_case(name), entry);
  }
  return table;
}

bool apply_table_record(const mac_dir_table& table, const std::string& unix_name, bool xinet, bool directory,
                        const reader_options& options, mac_info& info) {
  std::string key = unix_name;
  if (xinet) {
    for (char& c : key) {
      if (c == ':') c = '%';
    }
  }
  auto found = table.find(fold_case(key));
  if (found == table.end()) return false;
  if (!found->second.hfs_name.empty()) info.hfs_name = found->second.hfs_name;
  if (directory) {
    apply_dir_finder(found->second.finder, options.icon_position, info);
  } else {
    apply_file_finder(found->second.finder, options.icon_position, info);
  }
  return true;
}
