// The session parameters of "-C": where the previous session starts and
// where this one begins.
#pragma once

#include <cstdint>

#include "multi/old_reader.h"

/// Parses the parameters into session_base, next_sector and sectors_written;
/// the first number (the previous session's start) goes to last_start.
/// Missing parameters (without -check-session) and parameters without a
/// comma are faults.
old_status parse_session_params(uint32_t* last_start);
