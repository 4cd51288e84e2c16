// The driver's side of a previous session: opening what -M names (an image
// file or block device, else a drive) and ending the run with the messages
// and status that belong to a fault the previous-session reader reports.
#pragma once

#include <string>

#include "multi/old_reader.h"

/// Opens name as the previous session of this run; ends the run with
/// "Unable to open previous session image" when it cannot be opened.
void open_previous_session(const std::string& name);

/// Prints the messages of the fault and ends the run with its status.
[[noreturn]] void end_with_old_session_fault(const old_status& status);

/// Ends the run when status is a fault; returns otherwise.
inline void check_old_session(const old_status& status) {
  if (!status.ok()) end_with_old_session_fault(status);
}
