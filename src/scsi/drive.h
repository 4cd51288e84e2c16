// A CD drive as a source of 2048-byte sectors: the opening sequence (is
// there a drive, does it take 10-byte commands, is it ready, how large is
// the medium) and reads split to the transport's largest transfer, with
// block sizes below 2048 scaled (512-byte blocks read four to a sector).
// Failed reads come back with the drive's sense data as their text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "iso9660/read_result.h"
#include "iso9660/sector_source.h"
#include "scsi/transport.h"

/// Why a drive could not be opened; the text goes in front of "Cannot open
/// SCSI driver." (with errno).
struct drive_open_error {
  std::string text;
  int error_number = 0;
};

/// The largest transfer of one command, whatever the transport allows.
inline constexpr uint32_t kDriveTransferLimit = 63488;
/// Tries of TEST UNIT READY, one second apart, before a drive that is not
/// ready is given up.
inline constexpr int kDriveReadyTries = 60;

class drive_source : public sector_source {
 public:
  /// The opening sequence on an open transport. wait(seconds) pauses
  /// between tries (tests pass one that does not sleep).
  static std::optional<drive_open_error> open(std::unique_ptr<scsi_transport> transport,
                                              std::unique_ptr<drive_source>& out,
                                              const std::function<void(int)>& wait = nullptr);
  std::optional<read_error> read(uint32_t first, uint32_t count, uint8_t* out) override;
  uint64_t sector_count() const override { return sectors_; }

  uint32_t block_size() const { return block_size_; }
  uint32_t transfer_max() const { return transfer_max_; }
  bool uses_10_byte_commands() const { return use_10_; }

 private:
  explicit drive_source(std::unique_ptr<scsi_transport> transport) : transport_(std::move(transport)) {}
  std::optional<read_error> read_blocks(uint32_t block, uint32_t blocks, uint8_t* out, uint32_t sector);

  std::unique_ptr<scsi_transport> transport_;
  uint32_t block_size_ = 0;
  uint32_t transfer_max_ = 0;
  uint64_t sectors_ = 0;
  bool use_10_ = false;
};

/// The text of a command that failed: the drive's sense data, its status,
/// or how the transport ended it.
std::string command_failure_text(const scsi_command& command);
