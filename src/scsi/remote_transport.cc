/*
 * Implements the client side of the remote drive protocol over the remote shell. open validates
 * the device name, starts the shell, sends "O" and reads four numbers, then settles the transfer
 * size with "D" and "M". run sends each command as an "S" header plus the command block and reads
 * the results into the command. Every exchange goes through request, which writes in one call,
 * reads through pipe_stream's bounded waits and latches the lost state. Once lost, a request
 * returns the stored reason without touching the pipes. The destructor sends "C" only while the
 * connection is not lost, then stops the shell.
 */
#include "scsi/remote_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The server's output, read with a time limit for every wait.
class remote_transport::pipe_stream : public reply_stream {
 public:
  // The timeout is converted to milliseconds for poll. timeout_from_environment caps it at 3600
  // seconds, so the product fits in an int.
  pipe_stream(int fd, int timeout_seconds) : fd_(fd), timeout_ms_(timeout_seconds * 1000) {}
  bool read_exact(uint8_t* p, size_t n) override {
    while (n != 0) {
      // The buffer is refilled only when empty. A single read may bring more than n bytes, and the
      // rest serves the next call.
      if (have_ == used_) {
        struct pollfd wait = {fd_, POLLIN, 0};
        // Each wait is bounded on its own. A server that trickles bytes can therefore take longer
        // in total than the limit.
        int ready = poll(&wait, 1, timeout_ms_);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
          why_ = "no reply within " + std::to_string(timeout_ms_ / 1000) + " seconds";
          return false;
        }
        // A poll failure other than EINTR skips the read and is reported through the got < 0
        // branch with poll's errno.
        ssize_t got = ready < 0 ? -1 : ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          why_ = got == 0 ? "the server ended" : std::strerror(errno);
          return false;
        }
        have_ = size_t(got);
        used_ = 0;
      }
      // If 10 bytes are buffered and n is 4, the call copies 4 bytes and leaves used_ 4 ahead.
      size_t piece = std::min(n, have_ - used_);
      std::memcpy(p, buffer_ + used_, piece);
      used_ += piece;
      p += piece;
      n -= piece;
    }
    return true;
  }
  std::string why() const override { return why_; }

 private:
  int fd_;
  int timeout_ms_;
  uint8_t buffer_[8192];
  size_t have_ = 0, used_ = 0;
  std::string why_;
};

namespace {

// An unset, empty or non-numeric value, one with trailing characters such as "90s", or one outside
// 1..3600 gives the default.
int timeout_from_environment() {
  const char* text = std::getenv(kRemoteTimeoutVariable);
  if (text == nullptr || text[0] == '\0') return kRemoteTimeoutDefault;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 3600) return kRemoteTimeoutDefault;
  return int(value);
}

// Partial writes are continued and EINTR is retried. Because SIGPIPE is ignored, a vanished server
// shows up here as a failed write with errno set.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

drive_open_error open_error(std::string text, int error_number) { return drive_open_error{std::move(text), error_number}; }

}  // namespace

remote_transport::~remote_transport() {
  // The close request goes out only on a live connection, and its reply is not read.
  if (!lost_ && channel_.to_server >= 0) write_all(channel_.to_server, "C\n");
  stop_remote_shell(channel_);
}

transport_error remote_transport::lost_error() const {
  return transport_error{"Lost connection to remote host (" + lost_why_ + ")", EIO};
}

remote_reply remote_transport::request(const std::string& text, const std::string& extra) {
  remote_reply reply;
  if (lost_) {
    reply.lost = lost_why_;
    return reply;
  }
  // The header, the command block and outgoing data go out in one write.
  if (!write_all(channel_.to_server, text + extra)) {
    lost_ = true;
    lost_why_ = std::string("a request could not be sent: ") + std::strerror(errno);
    reply.lost = lost_why_;
    return reply;
  }
  reply = read_reply(*in_);
  // An "F" reply is still returned to the caller as an error, but it marks the transport lost, so
  // the next request fails without writing.
  if (reply.kind == reply_kind::lost || reply.going_away) {
    lost_ = true;
    lost_why_ = reply.kind == reply_kind::lost ? reply.lost : "the server is going away: " + reply.message;
  }
  return reply;
}

std::optional<drive_open_error> remote_transport::open(const device_name& name,
                                                        std::unique_ptr<remote_transport>& out) {
  // These ranges apply only when numbers were given. "1,16,0" is refused for its target.
  if (name.numbers_given && (name.bus > 15 || name.target > 15 || name.lun > 7)) {
    return open_error("Illegal value for busno, target or lun '" + std::to_string(name.bus) + "," +
                          std::to_string(name.target) + "," + std::to_string(name.lun) + "'",
                      EINVAL);
  }
  if (!name.remote || name.transport.find(':') == std::string::npos) {
    return open_error("Illegal remote device syntax", EINVAL);
  }
  remote_login login;
  // The returned text already names the bad part and is passed on with EINVAL.
  if (auto bad = parse_remote_login(name.host, login)) return open_error(*bad, EINVAL);
  std::unique_ptr<remote_transport> remote(new remote_transport());
  remote->timeout_ = timeout_from_environment();
  if (auto failed = start_remote_shell(login, remote->channel_)) {
    // start_remote_shell leaves the system error in errno, which becomes the error number here.
    return open_error("Cannot get connection to remote host: " + *failed, errno);
  }
  // The stream is created only after the shell starts, because it reads from channel_.from_server.
  remote->in_ = std::make_unique<pipe_stream>(remote->channel_.from_server, remote->timeout_);

  // A lost reply becomes an EIO error. An error reply keeps the server's number and message,
  // prefixed with the request's name.
  auto failure = [&](const char* what, const remote_reply& reply) {
    if (reply.kind == reply_kind::lost) return open_error("Lost connection to remote host (" + reply.lost + ")", EIO);
    return open_error(std::string("Remote status(") + what + "): " + std::to_string(reply.error_number) + " '" +
                          reply.message + "'",
                      reply.error_number);
  };
  remote_reply opened = remote->request("O" + name.device_part + "\n");
  if (opened.kind != reply_kind::ok) return failure("open", opened);
  // After the open reply, four more number lines follow, each in 0..255. When a read fails, line
  // holds the stream's reason, and that reason goes into the lost text.
  int64_t numbers[4];
  for (int64_t& number : numbers) {
    std::string line;
    if (!read_reply_line(*remote->in_, kStatusLineMax, &line) || !parse_reply_number(line, &number) || number < 0 ||
        number > 255) {
      remote->lost_ = true;
      remote->lost_why_ = "Protocol error (got " + line + ")";
      return open_error("Lost connection to remote host (" + remote->lost_why_ + ")", EIO);
    }
  }
  // The bus, target and LUN come from positions 0, 2 and 3.
  remote->bus_ = int(numbers[0]), remote->target_ = int(numbers[2]), remote->lun_ = int(numbers[3]);

  remote_reply dma = remote->request("D" + std::to_string(kDriveTransferLimit) + "\n");
  if (dma.kind != reply_kind::ok) return failure("maxdma", dma);
  if (dma.value <= 0) return open_error("the server allows transfers of " + std::to_string(dma.value) + " bytes", EIO);
  remote->max_transfer_ = uint32_t(std::min<int64_t>(dma.value, kDriveTransferLimit));
  // The final limit is the smaller of the two answers. If "D" answers 65536 and "M" answers 32768,
  // max_transfer_ is 32768, given kDriveTransferLimit is at least 65536.
  remote_reply buffer = remote->request("M" + std::to_string(remote->max_transfer_) + "\n");
  if (buffer.kind != reply_kind::ok) return failure("getbuf", buffer);
  if (buffer.value <= 0) return open_error("Cannot get SCSI I/O buffer.", EIO);
  remote->max_transfer_ = uint32_t(std::min<int64_t>(buffer.value, remote->max_transfer_));
  // out is set only on full success. On an earlier return, the destructor of remote sends "C" if
  // the connection is still live and stops the shell.
  out = std::move(remote);
  return std::nullopt;
}

std::optional<transport_error> remote_transport::run(scsi_command& command) {
  const command_block& block = command.block;
  constexpr uint32_t kMayDisconnect = 2, kDataIn = 1;
  uint32_t flags = kMayDisconnect | (command.data_in ? kDataIn : 0);
  // The server is given the same seconds that bound each client wait.
  command.timeout_seconds = uint32_t(timeout_);
  // The header carries, one per line, the data count, the flags, the command block length, the
  // sense bytes requested and the timeout.
  std::string header = "S" + std::to_string(command.data_count) + "\n" + std::to_string(flags) + "\n" +
                       std::to_string(block.length) + "\n" + std::to_string(sense::kRequested) + "\n" +
                       std::to_string(command.timeout_seconds) + "\n";
  std::string cdb(reinterpret_cast<const char*>(block.bytes.data()), block.length);
  remote_reply reply = request(header, cdb);
  if (reply.kind == reply_kind::lost) return lost_error();
  // An "E" reply fails only this command, and the connection stays usable unless the reply was
  // "F".
  if (reply.kind == reply_kind::error) {
    return transport_error{"Remote status(sendcmd): " + std::to_string(reply.error_number) + " '" + reply.message + "'",
                           reply.error_number};
  }
  // A bad result leaves the stream position unknown, so the transport is marked lost.
  std::string wrong = read_command_results(*in_, reply.value, command);
  if (!wrong.empty()) {
    lost_ = true;
    lost_why_ = wrong;
    return lost_error();
  }
  return std::nullopt;
}
