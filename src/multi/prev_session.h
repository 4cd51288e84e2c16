// The previous session of a run with -M or -check-session: opening it,
// finding its root, telling whether it carries Rock Ridge, and ending the run
// with a clear message when what it holds cannot be used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "multi/old_reader.h"

/// Opens the previous session, an image file or a device node such as a
/// drive's /dev/sr0; false (errno set) when it cannot be opened.
bool open_prev_image(const std::string& path);
void close_prev_image();
/// The open previous session.
old_sector_source& prev_image();
/// Replaces the previous session by another source (tests).
void set_prev_image(std::unique_ptr<old_sector_source> source);

/// Finds the previous session's primary volume descriptor (the session
/// parameters give the sector to search from) and copies its root record;
/// then looks for Rock Ridge in the root directory, prints what it found and
/// switches no_rr on when there is none (unless force_rr). Ends the run on
/// failure.
void find_prev_session_root(uint8_t* root_record);

/// Reading options from the settings.
old_read_options prev_read_options();

/// Ends the run with the messages that belong to the fault.
[[noreturn]] void fail_old_session(const old_status& status);
