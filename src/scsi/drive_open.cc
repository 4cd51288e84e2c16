/*
 * Parses the name and opens a remote_transport for REMOTE names or an sg_transport otherwise. The
 * drive's opening sequence runs only when the transport opened. default_target is recorded before
 * any open, so it is set even on failure.
 */
#include "scsi/drive_open.h"

#include "scsi/device_name.h"
#include "scsi/remote_transport.h"
#include "scsi/sg_transport.h"

drive_open_result open_drive(const std::string& text) {
  drive_open_result result;
  device_name name;
  if (auto bad = parse_device_name(text, name)) {
    result.error = drive_open_error{bad->text, EINVAL};
    return result;
  }
  result.default_target = name.default_target;
  std::unique_ptr<scsi_transport> transport;
  if (name.remote) {
    std::unique_ptr<remote_transport> remote;
    result.error = remote_transport::open(name, remote);
    transport = std::move(remote);
  } else {
    std::unique_ptr<sg_transport> local;
    result.error = sg_transport::open(name, local);
    transport = std::move(local);
  }
  if (result.error) return result;
  result.error = drive_source::open(std::move(transport), result.drive);
  return result;
}
