// The time source behind the run's clock (run_time() in run/run_state.h).
// Every time the program takes for itself (volume dates, generated entries
// and directories, the version block, and the boot catalog, UDF and HFS time
// stamps) comes from run_time(). With
// SOURCE_DATE_EPOCH set (the reproducible-builds convention) that time is
// fixed, so two runs over the same tree give the same image. It sits in the
// leaf that every subsystem already uses for its messages, so that each of
// them can take its time from here.
#pragma once

#include <ctime>
#include <optional>
#include <string>

/// The largest accepted SOURCE_DATE_EPOCH: 9999-12-31 23:59:59 UTC, the last
/// second a four-digit volume-descriptor year can show.
inline constexpr long long kLatestSourceDate = 253402300799LL;

/// Reads a SOURCE_DATE_EPOCH value: decimal digits only, at most
/// kLatestSourceDate; nullopt for anything else (sign, blanks, empty text).
std::optional<time_t> parse_source_date(const std::string& text);

/// Reads SOURCE_DATE_EPOCH at the start of the run (again for a second run
/// in one process); an invalid value ends the run with status 255 and a
/// message naming the value.
void check_source_date_epoch();

/// The time the run takes for itself unless a test set its own clock:
/// SOURCE_DATE_EPOCH when set, else the current time (taken anew on each
/// call, as each use takes it).
time_t source_date_or_now();

/// Whether SOURCE_DATE_EPOCH fixes the run's time: then nothing else that
/// varies from run to run (such as the processor time) may reach the image.
bool run_time_is_fixed();

/// A file's access or attribute-change time as recorded: with
/// SOURCE_DATE_EPOCH set it is clamped to that date, since no copy of a tree
/// can reproduce those two times; without it the time is unchanged.
time_t clamped_file_time(time_t when);
