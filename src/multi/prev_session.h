// The previous session of a run with -M or -check-session: the source its
// sectors come from (opened by the driver: an image file, a block device or
// a drive), finding its root, and telling whether it carries Rock Ridge.
// Faults come back as values; the driver prints their messages and ends the
// run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "multi/old_reader.h"
#include "iso9660/sector_source.h"

/// Makes source the previous session of this run.
void set_prev_image(std::unique_ptr<sector_source> source);
void close_prev_image();
/// The open previous session; null before set_prev_image.
sector_source* prev_image();

/// Finds the previous session's primary volume descriptor (the session
/// parameters give the sector to search from) and copies its root record;
/// then looks for Rock Ridge in the root directory, prints what it found and
/// switches no_rr on when there is none (unless force_rr).
old_status find_prev_session_root(uint8_t* root_record);

/// Reading options from the settings.
old_read_options prev_read_options();
