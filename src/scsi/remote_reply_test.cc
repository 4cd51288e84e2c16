#include "scsi/remote_reply.h"

#include <gtest/gtest.h>

#include "scsi/memory_reply_stream.h"

namespace {

// Status lines: "A" and a value, "E"/"F" with the error, its message and a
// counted text; anything else, an overlong line or a stream that ends is a
// lost connection.
TEST(RemoteReply, StatusLines) {
  struct row {
    std::string bytes;
    reply_kind kind;
    int64_t value;
    int error_number;
    const char* text;  // message, error text or why it was lost
  };
  const row rows[] = {
      {"A0\n", reply_kind::ok, 0, 0, ""},
      {"A63488\n", reply_kind::ok, 63488, 0, ""},
      {"E5\nI/O error\n3\nabc", reply_kind::error, 0, 5, "I/O error|abc"},
      {"F22\nbye\n0\n", reply_kind::error, 0, 22, "bye|"},
      {"E0\nzero\n0\n", reply_kind::error, 0, 5, "zero|"},
      {"X1\n", reply_kind::lost, 0, 0, "Protocol error (got X1)"},
      {"A12x\n", reply_kind::lost, 0, 0, "Protocol error (got A12x)"},
      {"A\n", reply_kind::lost, 0, 0, "Protocol error (got A)"},
      {"\n", reply_kind::lost, 0, 0, "Protocol error (got )"},
      {"A1", reply_kind::lost, 0, 0, "the server ended"},
      {"A" + std::string(100, '1') + "\n", reply_kind::lost, 0, 0, "a reply line longer than 80 bytes"},
      {"E5\nmsg\n9999999\n", reply_kind::lost, 0, 0, "an error text of 9999999 bytes"},
      {"E5\nmsg\n10\nshort", reply_kind::lost, 0, 0, "the server ended"},
  };
  for (const row& r : rows) {
    memory_reply_stream in(r.bytes);
    remote_reply reply = read_reply(in);
    EXPECT_EQ(reply.kind, r.kind) << r.bytes;
    if (r.kind == reply_kind::ok) {
      EXPECT_EQ(reply.value, r.value);
    }
    if (r.kind == reply_kind::error) {
      EXPECT_EQ(reply.error_number, r.error_number);
      EXPECT_EQ(reply.message + "|" + reply.error_text, r.text);
    }
    if (r.kind == reply_kind::lost) {
      EXPECT_EQ(reply.lost, r.text) << r.bytes;
    }
  }
}

TEST(RemoteReply, LongErrorTextIsKeptTo4096Bytes) {
  memory_reply_stream in("E5\nm\n5000\n" + std::string(5000, 'x') + "A1\n");
  remote_reply reply = read_reply(in);
  EXPECT_EQ(reply.error_text.size(), 4096u);
  EXPECT_EQ(read_reply(in).value, 1);
}

// The results after a command's "A" status: numbers, sense bytes (32 kept),
// then the data; a reply longer than asked for is refused before any data
// is read.
TEST(RemoteReply, CommandResults) {
  struct row {
    std::string bytes;
    int64_t transferred;
    uint32_t asked;
    const char* wrong;
    uint32_t residual, sense_count;
  };
  const row rows[] = {
      {"0\n0\n0\n0\nDATA", 4, 4, "", 0, 0},
      {"0\n0\n2\n18\n" + std::string(18, '\x70'), 0, 4, "", 4, 18},
      {"0\n0\n2\n40\n" + std::string(40, '\x70') + "DA", 2, 4, "", 2, 32},
      {"0\n0\n0\n0\nDATAMORE", 8, 4, "a reply of 8 bytes to a command that asked for 4", 0, 0},
      {"0\n0\n0\n0\n", -1, 4, "a reply of -1 bytes to a command that asked for 4", 0, 0},
      {"0\n0\n0\n300\n", 0, 4, "a sense count of 300", 0, 0},
      {"7\n0\n0\n0\n", 0, 4, "an error class of 7", 0, 0},
      {"0\n0\n256\n0\n", 0, 4, "a SCSI status of 256", 0, 0},
      {"0\nx\n0\n0\n", 0, 4, "Protocol error (got x)", 0, 0},
      {"0\n0\n0\n0\nDA", 4, 4, "the server ended", 0, 0},
  };
  for (const row& r : rows) {
    memory_reply_stream in(r.bytes);
    uint8_t data[4] = {};
    scsi_command command;
    command.data = data;
    command.data_count = r.asked;
    command.data_in = true;
    EXPECT_EQ(read_command_results(in, r.transferred, command), r.wrong) << r.bytes;
    if (*r.wrong == '\0') {
      EXPECT_EQ(command.residual, r.residual);
      EXPECT_EQ(command.sense.count, r.sense_count);
    }
  }
}

}  // namespace
