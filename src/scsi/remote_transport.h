// The remote drive protocol, client side: requests are lines of ASCII with
// decimal numbers ("O" open, "D" largest transfer, "M" server buffer, "S"
// a command, "C" close), replies are read by remote_reply. Every wait for a
// reply is bounded: a server that does not answer within the time limit is
// a lost connection, and so is one that ends, breaks the protocol or sends
// more than was asked for. A lost connection fails every later request.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "scsi/device_name.h"
#include "scsi/drive.h"
#include "scsi/remote_reply.h"
#include "scsi/remote_shell.h"
#include "scsi/transport.h"

/// Seconds a command may take, and the longest wait for any reply; the
/// environment variable QUORVEL_DRIVE_TIMEOUT (1 to 3600) changes it.
inline constexpr int kRemoteTimeoutDefault = 40;
inline constexpr char kRemoteTimeoutVariable[] = "QUORVEL_DRIVE_TIMEOUT";

class remote_transport : public scsi_transport {
 public:
  /// Checks the name, starts the remote shell and opens the device there.
  static std::optional<drive_open_error> open(const device_name& name, std::unique_ptr<remote_transport>& out);
  ~remote_transport() override;
  std::optional<transport_error> run(scsi_command& command) override;
  uint32_t max_transfer() const override { return max_transfer_; }
  int lun() const override { return lun_; }

 private:
  class pipe_stream;
  remote_transport() = default;
  /// Sends a request and reads its reply; a lost connection marks the
  /// transport lost.
  remote_reply request(const std::string& text, const std::string& extra = "");
  transport_error lost_error() const;

  remote_channel channel_;
  std::unique_ptr<pipe_stream> in_;
  int timeout_ = kRemoteTimeoutDefault;
  bool lost_ = false;
  std::string lost_why_;
  uint32_t max_transfer_ = 0;
  int bus_ = 0, target_ = 0, lun_ = 0;
};
