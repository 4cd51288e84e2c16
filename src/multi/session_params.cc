#include "multi/session_params.h"

#include <cstdlib>

#include "diag/diag.h"
#include "settings/settings.h"
#include "run/run_state.h"

void parse_session_params(uint32_t* last_start) {
  if (last_start != nullptr) *last_start = 0;
  sectors_written = next_sector = session_base = 0;
  if (!settings.has_burnvane_params) {
    if (settings.check_session) return;
    fatal_code(-1, "Special parameters for burnvane not specified with -C\n");
  }
  const std::string& text = settings.burnvane_params;
  size_t comma = text.find(',');
  if (comma == std::string::npos) fatal_code(-1, "Malformed burnvane parameters\n");
  long first = std::strtol(text.c_str(), nullptr, 10);
  long second = std::strtol(text.c_str() + comma + 1, nullptr, 10);
  if (last_start != nullptr) *last_start = uint32_t(first);
  sectors_written = next_sector = session_base = uint32_t(second);
}
