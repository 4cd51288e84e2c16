// Where an existing image is read from, one 2048-byte sector at a time: an
// image file or a block device, a buffer in memory (tests, fuzzing), or a
// drive spoken to with commands (scsi/). A failed read says which kind of
// failure it was (beyond the end, or the source failed) and carries the
// source's own text: the system's error for a file, the sense data for a
// drive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iso9660/read_result.h"

class sector_source {
 public:
  static constexpr uint32_t kSectorBytes = 2048;
  virtual ~sector_source() = default;
  /// Reads count sectors starting at sector first into out (count * 2048
  /// bytes). Sectors past the end are a beyond_end error; a partial last
  /// sector of the source reads with zeros after its end; a source that
  /// fails to deliver gives a failed error with its own text.
  virtual std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) = 0;
  /// Sectors the source holds, counting a partial last one.
  virtual uint64_t sector_count() const = 0;
};

/// An image held in memory.
class memory_sector_source : public sector_source {
 public:
  explicit memory_sector_source(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  memory_sector_source(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) override;
  uint64_t sector_count() const override { return (bytes_.size() + kSectorBytes - 1) / kSectorBytes; }

 private:
  std::vector<uint8_t> bytes_;
};

/// Bytes in memory that the caller keeps alive and unchanged while the source
/// is read (a fuzz input): read as memory_sector_source, without a copy.
class memory_view_sector_source : public sector_source {
 public:
  memory_view_sector_source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) override;
  uint64_t sector_count() const override { return (size_ + kSectorBytes - 1) / kSectorBytes; }

 private:
  const uint8_t* data_;
  size_t size_;
};

/// Checks a read of count sectors from first against a source of `sectors`
/// sectors: the beyond_end error when it does not fit.
std::optional<read_error> beyond_end(uint32_t first, uint32_t count, uint64_t sectors);

/// An image file or a block device (its size asked for by seeking to its
/// end), read with pread.
class file_sector_source : public sector_source {
 public:
  /// Opens the file; the error names the path and the system's reason.
  static read_result<std::unique_ptr<file_sector_source>> open(const std::string& path);
  ~file_sector_source() override;
  std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) override;
  uint64_t sector_count() const override { return (size_ + kSectorBytes - 1) / kSectorBytes; }

 private:
  file_sector_source(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;
  uint64_t size_;
  std::string path_;
};
