// This machine's drives through the Linux SCSI generic interface: SG_IO on
// /dev/sg* (or /dev/sr*, which takes it too). A drive is named by bus,
// target and lun, matched to the kernel's host, id and lun of each SCSI
// generic device (sysfs, /sys/class/scsi_generic/sgN/device, named
// "host:channel:id:lun"; the channel is not part of the name), or by its
// device path. The largest transfer comes from the device's queue limits
// (queue/max_sectors_kb of its block device).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "scsi/device_name.h"
#include "scsi/drive.h"
#include "scsi/transport.h"

class sg_transport : public scsi_transport {
 public:
  static std::optional<drive_open_error> open(const device_name& name, std::unique_ptr<sg_transport>& out);
  ~sg_transport() override;
  std::optional<transport_error> run(scsi_command& command) override;
  uint32_t max_transfer() const override { return max_transfer_; }
  int lun() const override { return lun_; }

 private:
  sg_transport() = default;
  int fd_ = -1;
  int lun_ = 0;
  uint32_t max_transfer_ = 0;
};

/// The SCSI address "host:channel:id:lun" of a sysfs device name; false
/// when the text is not one.
bool parse_scsi_address(const std::string& text, int address[4]);
