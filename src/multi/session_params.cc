/*
 * Splits the "-C" text at its first comma and reads each side with strtol. For example, "16,300"
 * gives last_start 16, and 300 for session_base, next_sector and sectors_written. All four are
 * zeroed first, so a fault leaves them at 0.
 */
#include "multi/session_params.h"

#include <cstdlib>

#include "settings/settings.h"
#include "run/run_state.h"

old_status parse_session_params(uint32_t* last_start) {
  old_status status;
  if (last_start != nullptr) *last_start = 0;
  sectors_written = next_sector = session_base = 0;
  if (!settings.has_burnvane_params) {
    if (!settings.check_session) status.fault = old_fault::no_params;
    return status;
  }
  const std::string& text = settings.burnvane_params;
  size_t comma = text.find(',');
  if (comma == std::string::npos) {
    status.fault = old_fault::bad_params;
    return status;
  }
  // Text that is not a number reads as 0, so "x,5" gives 0 and 5.
  long first = std::strtol(text.c_str(), nullptr, 10);
  long second = std::strtol(text.c_str() + comma + 1, nullptr, 10);
  if (last_start != nullptr) *last_start = uint32_t(first);
  sectors_written = next_sector = session_base = uint32_t(second);
  return status;
}
