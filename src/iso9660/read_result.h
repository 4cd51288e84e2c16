// Results of reading outside data: a value, or what was wrong with it (with
// the actual numbers). Readers never end the process; the driver turns an
// error into its message and exit status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

/// What went wrong: the data read are not what they claim to be, a sector
/// lies beyond the end of the source, or the source failed to deliver one
/// (a file's read error, a drive's sense data).
enum class read_fault : uint8_t { malformed, beyond_end, failed };

struct read_error {
  std::string what;  ///< the reader's or the source's own text, with the numbers
  read_fault kind = read_fault::malformed;
  uint64_t sector = 0;    ///< the first sector concerned (beyond_end, failed)
  int error_number = 0;   ///< the system's error number of a failed read, or 0
};

/// printf-style text of a read_error about malformed data.
read_error read_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class T>
class read_result {
 public:
  read_result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  read_result(read_error error) : state_(std::move(error)) {}  // NOLINT
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const read_error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, read_error> state_;
};
