#include "diag/run_clock.h"

#include <cstdlib>

#include "diag/diag.h"

namespace {

constexpr const char* kVariable = "SOURCE_DATE_EPOCH";

// The fixed date from the environment; an invalid value ends the run.
std::optional<time_t> read_source_date() {
  const char* text = std::getenv(kVariable);
  if (text == nullptr) return std::optional<time_t>();
  std::optional<time_t> parsed = parse_source_date(text);
  if (!parsed) {
    fatal_code(-1, "Invalid SOURCE_DATE_EPOCH '%s': it must be a decimal number of seconds since 1970 up to %lld.\n",
               text, kLatestSourceDate);
  }
  return parsed;
}

// The fixed date of this run: read on first use, and again at the start of
// each run (check_source_date_epoch).
std::optional<std::optional<time_t>> g_date;

std::optional<time_t> source_date() {
  if (!g_date) g_date = read_source_date();
  return *g_date;
}

}  // namespace

std::optional<time_t> parse_source_date(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLatestSourceDate) return std::nullopt;
  return time_t(value);
}

void check_source_date_epoch() { g_date = read_source_date(); }

time_t source_date_or_now() {
  std::optional<time_t> date = source_date();
  return date ? *date : std::time(nullptr);
}

bool run_time_is_fixed() { return source_date().has_value(); }

time_t clamped_file_time(time_t when) {
  std::optional<time_t> date = source_date();
  return date && when > *date ? *date : when;
}
