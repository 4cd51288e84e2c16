// Fuzz target: the replies of a remote drive server. The input is the byte
// stream from the server; replies and command results are read from it in
// turn, as a session does, into a small data buffer.
#include <cstdint>
#include <string>

#include "scsi/memory_reply_stream.h"
#include "scsi/remote_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  memory_reply_stream in(std::string(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < 64 && in.left() != 0; i++) {
    remote_reply reply = read_reply(in);
    if (reply.kind == reply_kind::lost) break;
    if (reply.error_text.size() > kErrorTextKept || reply.message.size() > kMessageLineMax) __builtin_trap();
    if (reply.kind != reply_kind::ok) continue;
    uint8_t buffer[64];
    scsi_command command;
    command.data = buffer;
    command.data_count = (i & 1) != 0 ? sizeof buffer : 8;
    command.data_in = true;
    if (!read_command_results(in, reply.value, command).empty()) break;
    if (command.sense.count > sense::kKept || command.residual > command.data_count) __builtin_trap();
  }
  return 0;
}
