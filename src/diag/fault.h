// Faults that end the run, as values. An operation that cannot go on returns
// its fault: the message and the system error whose text goes before it,
// which is also the exit status. Only the driver ends the run with it
// (end_with_fault), printing exactly what the operation would have printed
// had it ended the process itself, and nothing of the operation runs after
// the fault.
#pragma once

#include <optional>
#include <string>

#include "diag/diag.h"

struct fault {
  /// A system error number (its text goes before the message, and it is the
  /// exit status), or -1: no system text, exit status 255.
  int code = -1;
  std::string text;  ///< the message with its trailing newline
};

/// Nothing when all went well, else the fault that ends the run.
class [[nodiscard]] maybe_fault : public std::optional<fault> {
 public:
  using std::optional<fault>::optional;
  maybe_fault(std::optional<fault> other) : std::optional<fault>(std::move(other)) {}
};

/// A fault with the formatted message and no system text (status 255).
fault fault_text(const char* fmt, ...) QV_PRINTF(1, 2);
/// A fault with the system text of the current errno, as fatal_errno prints
/// it; an errno of 0 gives no system text and status 255.
fault errno_fault(const char* fmt, ...) QV_PRINTF(1, 2);
/// Prints the fault (program name, system text, message) and ends the
/// process with its status, as fatal_code does.
[[noreturn]] void end_with_fault(const fault& f);
/// Ends the run with the fault of a step when there is one (the driver's
/// way of taking a step's result).
inline void end_on_fault(const maybe_fault& result) {
  if (result) end_with_fault(*result);
}
