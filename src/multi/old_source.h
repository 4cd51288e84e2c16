// Where the sectors of a previous session come from: an image file or a
// device node opened as a file, or bytes in memory (tests, fuzzing). Reads
// are checked against the size of what the source holds, so a record that
// points beyond the end is reported as such instead of as a short read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kOldSectorSize = 2048;

enum class old_read { ok, beyond_end, failed };

class old_sector_source {
 public:
  virtual ~old_sector_source() = default;
  /// Sectors the source holds.
  virtual uint64_t sector_count() const = 0;
  /// Reads count whole sectors from sector into out (count * 2048 bytes).
  virtual old_read read(uint32_t sector, uint32_t count, uint8_t* out) = 0;
};

class old_memory_source : public old_sector_source {
 public:
  explicit old_memory_source(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t sector_count() const override { return bytes_.size() / kOldSectorSize; }
  old_read read(uint32_t sector, uint32_t count, uint8_t* out) override;

 private:
  std::vector<uint8_t> bytes_;
};

class old_file_source : public old_sector_source {
 public:
  /// Opens path read-only; false (with errno) when it cannot be opened.
  bool open(const std::string& path);
  ~old_file_source() override;
  uint64_t sector_count() const override { return sectors_; }
  old_read read(uint32_t sector, uint32_t count, uint8_t* out) override;

 private:
  int fd_ = -1;
  uint64_t sectors_ = 0;
};
