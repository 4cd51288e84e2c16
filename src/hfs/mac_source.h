// The bytes of a metadata file as the readers see them: a size and reads at
// an offset. Reads never go past the size; a short read is what remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class mac_source {
 public:
  virtual ~mac_source() = default;
  virtual uint64_t size() const = 0;
  /// Copies up to n bytes from offset; the count copied (0 at or past the end).
  virtual size_t read(uint64_t offset, void* out, size_t n) const = 0;
};

/// Bytes held in memory (tests, fuzz targets).
class memory_source : public mac_source {
 public:
  explicit memory_source(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  size_t read(uint64_t offset, void* out, size_t n) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

/// A source file opened through the run's source file system: only a
/// regular file that is not a symbolic link opens.
class file_source : public mac_source {
 public:
  file_source() = default;
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;
  /// True when the path names a readable regular file; a symbolic link
  /// opens only with follow_links (a data file the scan followed).
  bool open(const std::string& path, bool follow_links = false);
  uint64_t size() const override { return size_; }
  size_t read(uint64_t offset, void* out, size_t n) const override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

/// Whether the path names a readable regular file, not a symbolic link (a
/// metadata file the conventions may use).
bool mac_file_usable(const std::string& path);
