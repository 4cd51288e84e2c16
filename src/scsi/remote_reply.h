// The replies of the remote drive protocol, read from the byte stream that
// comes back from the server. Every reply begins with a status line of at
// most 80 bytes: "A" and a value (success), "E" or "F" and an error number
// (failure; "F" also means the server is going away) followed by a message
// line and a counted error text. After the status of a command come its
// results: four numeric lines (error class, system error, SCSI status, sense
// count), the sense bytes, and the data read. Everything here is outside
// input: lines, numbers and counts are bounded, a reply longer than was
// asked for is refused, and a stream that breaks off is a lost connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scsi/transport.h"

/// Where the reply bytes come from (the remote shell's output, or memory).
class reply_stream {
 public:
  virtual ~reply_stream() = default;
  /// Fills p with exactly n bytes; false when the stream ends, fails or
  /// times out first (why() says which).
  virtual bool read_exact(uint8_t* p, size_t n) = 0;
  virtual std::string why() const = 0;
};

inline constexpr size_t kStatusLineMax = 80;
inline constexpr size_t kErrorTextKept = 4096;
/// Longest message line and counted error text accepted before the reply is
/// taken for garbage.
inline constexpr size_t kMessageLineMax = 4096;
inline constexpr uint64_t kErrorTextMax = 1u << 20;
/// The most sense bytes a reply may announce (a sense count is one byte).
inline constexpr uint64_t kSenseCountMax = 255;

enum class reply_kind { ok, error, lost };

struct remote_reply {
  reply_kind kind = reply_kind::lost;
  int64_t value = 0;      ///< "A": the reply value
  int error_number = 0;   ///< "E"/"F": the server's error number
  bool going_away = false;  ///< "F"
  std::string message;    ///< "E"/"F": the message line
  std::string error_text; ///< "E"/"F": the first 4096 bytes of the counted text
  std::string lost;       ///< kind lost: what broke
};

/// Reads one reply's status (and, after "E"/"F", its message and text).
remote_reply read_reply(reply_stream& in);
/// Reads one line of at most max bytes (without its line feed); false when
/// the stream breaks off or the line is longer (*line then says so).
bool read_reply_line(reply_stream& in, size_t max, std::string* line);
/// A decimal number with an optional sign and nothing else; false otherwise.
bool parse_reply_number(const std::string& text, int64_t* value);

/// Reads the results that follow the "A" status of a command: error class,
/// error number, status, sense, then the data (transferred bytes as the
/// status said, at most what was asked for). Fills the command's results;
/// returns "" or what was wrong (the connection is lost then).
std::string read_command_results(reply_stream& in, int64_t transferred, scsi_command& command);
