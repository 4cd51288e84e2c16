// Reply bytes held in memory (tests and fuzzing).
#pragma once

#include <cstring>
#include <string>

#include "scsi/remote_reply.h"

class memory_reply_stream : public reply_stream {
 public:
  explicit memory_reply_stream(std::string bytes) : bytes_(std::move(bytes)) {}
  bool read_exact(uint8_t* p, size_t n) override {
    // at_ never passes size, so the subtraction cannot wrap. A short read consumes the rest, so
    // later nonzero reads also fail and left() returns 0.
    if (bytes_.size() - at_ < n) {
      at_ = bytes_.size();
      return false;
    }
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::string why() const override { return "the server ended"; }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::string bytes_;
  size_t at_ = 0;
};
