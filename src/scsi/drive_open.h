// Opening a drive by the name given to -M: the name is parsed, the remote
// or the local transport opened, and the drive's opening sequence run.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "scsi/drive.h"

struct drive_open_result {
  std::unique_ptr<drive_source> drive;
  std::optional<drive_open_error> error;  ///< set when the open failed
  bool default_target = false;  ///< the name gave no numbers: 0,6,0 was used
};

drive_open_result open_drive(const std::string& name);
