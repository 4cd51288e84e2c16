// How a command reaches a drive: this machine's SCSI pass-through or the
// remote protocol. A transport sends one command block, moves its data and
// returns the drive's status and sense data; whether the command did what
// was asked is the drive's business (drive.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scsi/command_blocks.h"
#include "scsi/sense.h"

/// How a command ended on the transport's side (the classes of the remote
/// protocol's replies).
enum class command_end : int { done = 0, retryable = 1, fatal = 2, timeout = 3 };

struct scsi_command {
  command_block block;
  uint8_t* data = nullptr;  ///< data from the device land here
  uint32_t data_count = 0;
  bool data_in = false;  ///< data come from the device
  uint32_t timeout_seconds = 40;
  // Results:
  command_end end = command_end::done;
  int error_number = 0;    ///< the transport's system error for the command
  uint8_t status = 0;      ///< SCSI status byte (0 good, 2 check condition)
  uint32_t residual = 0;   ///< bytes asked for and not moved
  sense_data sense;
  bool succeeded() const { return end == command_end::done && status == 0 && error_number == 0; }
};

/// The transport itself failed (a lost connection, a failed system call):
/// no answer from the drive at all.
struct transport_error {
  std::string text;
  int error_number = 0;
};

class scsi_transport {
 public:
  virtual ~scsi_transport() = default;
  /// Sends one command and waits for its end.
  virtual std::optional<transport_error> run(scsi_command& command) = 0;
  /// The largest transfer of one command, in bytes.
  virtual uint32_t max_transfer() const = 0;
  /// The lun commands go to (bits 5-7 of byte 1).
  virtual int lun() const = 0;
};
