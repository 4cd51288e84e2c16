// Small previous-session images built in memory for the reader's tests: a
// primary descriptor, directories of records with System Use areas, and
// continuation and table sectors, placed at chosen sectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "multi/old_layout.h"
#include "multi/old_reader.h"
#include "iso9660/directory_record.h"
#include "iso9660/bytes.h"

class old_test_image {
 public:
  uint8_t* sector(uint32_t n) {
    if (bytes.size() < (n + 1) * kOldSectorSize) bytes.resize((n + 1) * kOldSectorSize);
    return bytes.data() + n * kOldSectorSize;
  }
  /// A primary descriptor at `at` whose root directory is at root_extent.
  void descriptor(uint32_t at, uint32_t root_extent, uint32_t root_size = kOldSectorSize) {
    uint8_t* s = sector(at);
    s[pvd::kType] = vd::kTypePrimary;
    std::memcpy(s + pvd::kStandardId, "CD001", 5);
    put_both16(s + pvd::kVolumeSetSize, 1);
    put_both16(s + pvd::kLogicalBlockSize, kOldSectorSize);
    record_bytes(s + pvd::kRootRecord, std::string(1, '\0'), root_extent, root_size, dr::kFlagDirectory, {});
  }
  /// Appends a record to the directory sector `at`; returns its offset.
  uint32_t record(uint32_t at, const std::string& identifier, uint32_t extent, uint32_t size, uint8_t flags,
                  const std::vector<uint8_t>& area = {}) {
    uint8_t* s = sector(at);
    uint32_t offset = fill_[at];
    uint32_t length = record_bytes(s + offset, identifier, extent, size, flags, area);
    fill_[at] = offset + length;
    return offset;
  }
  void text(uint32_t at, const std::string& content) { std::memcpy(sector(at), content.data(), content.size()); }
  memory_sector_source source() const { return memory_sector_source(bytes); }
  /// The 34-byte record of a directory at extent.
  static std::vector<uint8_t> dir_record(uint32_t extent, uint32_t size = kOldSectorSize) {
    std::vector<uint8_t> r(dr::kFixedSize + 1);
    put_both32(r.data() + dr::kExtent, extent);
    put_both32(r.data() + dr::kDataLength, size);
    r[dr::kFlags] = dr::kFlagDirectory;
    r[dr::kNameLength] = 1;
    r[dr::kLength] = uint8_t(r.size());
    return r;
  }

  std::vector<uint8_t> bytes;

 private:
  static uint32_t record_bytes(uint8_t* r, const std::string& identifier, uint32_t extent, uint32_t size,
                               uint8_t flags, const std::vector<uint8_t>& area) {
    uint32_t name_length = uint32_t(identifier.size());
    uint32_t start = dr::system_use_start(name_length);
    uint32_t length = start + uint32_t(area.size());
    length += length & 1;
    r[dr::kLength] = uint8_t(length);
    put_both32(r + dr::kExtent, extent);
    put_both32(r + dr::kDataLength, size);
    r[dr::kFlags] = flags;
    put_both16(r + dr::kVolumeSequence, 1);
    r[dr::kNameLength] = uint8_t(name_length);
    std::memcpy(r + dr::kName, identifier.data(), name_length);
    if (!area.empty()) std::memcpy(r + start, area.data(), area.size());
    return length;
  }
  std::vector<uint32_t> fill_ = std::vector<uint32_t>(64, 0);
};

/// A source that fails the read of one sector with its own text (as a drive
/// does with its sense data) and error number EIO.
class failing_source : public memory_sector_source {
 public:
  failing_source(std::vector<uint8_t> bytes, uint32_t bad, std::string text)
      : memory_sector_source(std::move(bytes)), bad_(bad), text_(std::move(text)) {}
  std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) override {
    if (bad_ >= first && bad_ - first < count) {
      read_error error;
      error.kind = read_fault::failed;
      error.sector = bad_;
      error.error_number = 5;
      error.what = text_;
      return error;
    }
    return memory_sector_source::read(first, count, out);
  }

 private:
  uint32_t bad_;
  std::string text_;
};

/// One System Use entry.
inline std::vector<uint8_t> susp_entry(const char* signature, const std::vector<uint8_t>& payload,
                                       uint8_t version = 1) {
  std::vector<uint8_t> e = {uint8_t(signature[0]), uint8_t(signature[1]), uint8_t(4 + payload.size()), version};
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}
inline std::vector<uint8_t> nm_entry(const std::string& name, uint8_t flags = 0) {
  std::vector<uint8_t> payload = {flags};
  payload.insert(payload.end(), name.begin(), name.end());
  return susp_entry("NM", payload);
}
inline std::vector<uint8_t> ce_entry(uint32_t sector, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> payload(24);
  put_both32(payload.data(), sector);
  put_both32(payload.data() + 8, offset);
  put_both32(payload.data() + 16, length);
  return susp_entry("CE", payload);
}
inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
