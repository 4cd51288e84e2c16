#include "diag/run_clock.h"

#include <cstdlib>

#include "diag/diag.h"

namespace {

constexpr const char* kVariable = "SOURCE_DATE_EPOCH";

// The fixed date of this run, read from the environment on first use; an
// invalid value ends the run there.
std::optional<time_t> source_date() {
  static const std::optional<time_t> date = [] {
    const char* text = std::getenv(kVariable);
    if (text == nullptr) return std::optional<time_t>();
    std::optional<time_t> parsed = parse_source_date(text);
    if (!parsed) {
      fatal_code(-1, "Invalid SOURCE_DATE_EPOCH '%s': it must be a decimal number of seconds since 1970 up to %lld.\n",
                 text, kLatestSourceDate);
    }
    return parsed;
  }();
  return date;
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

void check_source_date_epoch() { source_date(); }

time_t source_date_or_now() {
  std::optional<time_t> date = source_date();
  return date ? *date : std::time(nullptr);
}

bool run_time_is_fixed() { return source_date().has_value(); }

time_t clamped_file_time(time_t when) {
  std::optional<time_t> date = source_date();
  return date && when > *date ? *date : when;
}
