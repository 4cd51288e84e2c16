/*
 * Turns the server's byte stream into replies. read_reply reads a status line and, after "E" or
 * "F", a message line and a counted error text. read_command_results reads what follows a
 * command's "A" status: four numeric lines, the sense bytes and the incoming data. Both rest on
 * read_reply_line, which caps each line, and parse_reply_number, which accepts only a sign and
 * digits. A broken stream, an overlong line or an out-of-range number yields a lost reply or a
 * non-empty error string. Counted bytes are consumed in full even when only part is kept, so the
 * next reply starts in step.
 */
#include "scsi/remote_reply.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// The line feed is consumed but not stored. On failure the reason overwrites whatever was read, so
// *line then holds only the reason.
bool read_reply_line(reply_stream& in, size_t max, std::string* line) {
  line->clear();
  for (;;) {
    uint8_t c;
    if (!in.read_exact(&c, 1)) {
      *line = in.why();
      return false;
    }
    if (c == '\n') return true;
    // The check comes before the append, so exactly max bytes followed by a line feed pass. With
    // max 80, 80 digits and then '\n' are accepted, while an 81st byte that is not a line feed
    // fails.
    if (line->size() == max) {
      *line = "a reply line longer than " + std::to_string(max) + " bytes";
      return false;
    }
    line->push_back(char(c));
  }
}

bool parse_reply_number(const std::string& text, int64_t* value) {
  // A signed 64-bit value needs at most 20 characters, as in "-9223372036854775808", so longer
  // text is refused before strtoll sees it.
  if (text.empty() || text.size() > 20) return false;
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  for (size_t i = at; i < text.size(); i++) {
    // Only digits may follow the sign, because strtoll alone would skip leading blanks and stop
    // silently at trailing text such as "12x".
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // strtoll sets ERANGE on overflow but leaves errno untouched otherwise, so errno is cleared
  // first.
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *value = parsed;
  return true;
}

namespace {

remote_reply lost(std::string why) {
  remote_reply reply;
  reply.kind = reply_kind::lost;
  reply.lost = std::move(why);
  return reply;
}

// Reads n bytes and keeps the first `keep` of them.
bool read_counted(reply_stream& in, uint64_t n, size_t keep, std::string* kept) {
  // Reads through a fixed buffer, so a count of up to kErrorTextMax grows *kept by at most keep
  // bytes. The bytes past keep are read and dropped so the stream stays aligned. The function
  // appends, so callers pass an empty string.
  uint8_t buffer[4096];
  while (n != 0) {
    size_t piece = size_t(std::min<uint64_t>(n, sizeof buffer));
    if (!in.read_exact(buffer, piece)) return false;
    // The copy is limited to what is still missing. With keep 4096 and a 5000-byte text, the first
    // piece copies 4096 bytes and the second piece of 904 copies none.
    if (kept->size() < keep) kept->append(reinterpret_cast<char*>(buffer), std::min(piece, keep - kept->size()));
    n -= piece;
  }
  return true;
}

// On failure *why holds either the stream's reason or "Protocol error (got LINE)".
bool read_number_line(reply_stream& in, int64_t* value, std::string* why) {
  std::string line;
  if (!read_reply_line(in, kStatusLineMax, &line)) {
    *why = line;
    return false;
  }
  if (!parse_reply_number(line, value)) {
    *why = "Protocol error (got " + line + ")";
    return false;
  }
  return true;
}

}  // namespace

remote_reply read_reply(reply_stream& in) {
  std::string line;
  if (!read_reply_line(in, kStatusLineMax, &line)) return lost(line);
  if (line.empty() || (line[0] != 'A' && line[0] != 'E' && line[0] != 'F')) return lost("Protocol error (got " + line + ")");
  int64_t number = 0;
  // The number follows the letter directly. A bare "A" leaves empty text, which parse_reply_number
  // refuses.
  if (!parse_reply_number(line.substr(1), &number)) return lost("Protocol error (got " + line + ")");
  remote_reply reply;
  if (line[0] == 'A') {
    reply.kind = reply_kind::ok;
    reply.value = number;
    return reply;
  }
  reply.kind = reply_kind::error;
  reply.going_away = line[0] == 'F';
  // A zero, negative or over-INT_MAX error number becomes EIO, so "E0" still reports a positive
  // error.
  reply.error_number = number > 0 && number <= INT_MAX ? int(number) : EIO;
  if (!read_reply_line(in, kMessageLineMax, &reply.message)) return lost(reply.message);
  int64_t count = 0;
  std::string why;
  if (!read_number_line(in, &count, &why)) return lost(why);
  // The count is bounded before anything is read. Announcing 9999999 bytes loses the connection
  // rather than reading them all.
  if (count < 0 || uint64_t(count) > kErrorTextMax) return lost("an error text of " + std::to_string(count) + " bytes");
  if (!read_counted(in, uint64_t(count), kErrorTextKept, &reply.error_text)) return lost(in.why());
  return reply;
}

std::string read_command_results(reply_stream& in, int64_t transferred, scsi_command& command) {
  // Holds, in order, the error class, the system error, the SCSI status and the sense count.
  int64_t numbers[4];
  std::string why;
  for (int64_t& number : numbers) {
    if (!read_number_line(in, &number, &why)) return why;
  }
  // The class is limited to 0..3 before it is cast to command_end.
  if (numbers[0] < 0 || numbers[0] > 3) return "an error class of " + std::to_string(numbers[0]);
  if (numbers[2] < 0 || numbers[2] > 255) return "a SCSI status of " + std::to_string(numbers[2]);
  if (numbers[3] < 0 || uint64_t(numbers[3]) > kSenseCountMax) return "a sense count of " + std::to_string(numbers[3]);
  command.end = command_end(numbers[0]);
  // Unlike read_reply, which maps such a number to EIO, a non-positive or over-INT_MAX system
  // error here becomes 0.
  command.error_number = numbers[1] > 0 && numbers[1] <= INT_MAX ? int(numbers[1]) : 0;
  command.status = uint8_t(numbers[2]);
  std::string sense;
  // Every announced sense byte is read and the first sense::kKept are kept. A count of 40 leaves
  // sense.count at 32.
  if (!read_counted(in, uint64_t(numbers[3]), sense::kKept, &sense)) return in.why();
  // The reset zeroes bytes left over from an earlier command beyond the new count.
  command.sense = sense_data{};
  command.sense.count = uint32_t(sense.size());
  std::copy(sense.begin(), sense.end(), command.sense.bytes);
  // This check comes after the sense bytes but before any data is read, so no more than data_count
  // bytes are written to command.data.
  if (transferred < 0 || uint64_t(transferred) > command.data_count) {
    return "a reply of " + std::to_string(transferred) + " bytes to a command that asked for " +
           std::to_string(command.data_count);
  }
  // With 4 bytes asked for and 2 transferred, residual is 2.
  command.residual = command.data_count - uint32_t(transferred);
  // Only data-in commands take data from the stream. For other directions only the residual is
  // set.
  if (command.data_in && transferred > 0 && !in.read_exact(command.data, size_t(transferred))) return in.why();
  return "";
}
