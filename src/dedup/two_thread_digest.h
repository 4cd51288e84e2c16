// MD5 and SHA-256 of one stream of data, each on its own thread over the
// same buffers: MD5 runs on the caller's thread as it hands a chunk on, and
// SHA-256 on a helper thread, so the two digests take about the time of the
// slower one instead of their sum.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dedup/file_digest.h"

class two_thread_digest {
 public:
  two_thread_digest();
  ~two_thread_digest();
  two_thread_digest(const two_thread_digest&) = delete;
  two_thread_digest& operator=(const two_thread_digest&) = delete;

  /// Starts the digests of a new stream.
  void begin();
  /// Room for the next chunk (kChunk bytes): free once SHA-256 is done with
  /// what it held before.
  uint8_t* next_buffer();
  /// Digests the first `length` bytes of the buffer next_buffer gave.
  void update(size_t length);
  /// The digests of everything given since begin.
  content_digests finish();

  static constexpr size_t kChunk = 256 * 1024;
  static constexpr size_t kSlots = 8;

 private:
  struct slot {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    bool last = false;  // ends the stream: SHA-256 finishes here
  };
  void publish(size_t length, bool last);
  void sha_work();

  std::vector<slot> slots_;
  struct contexts;
  std::unique_ptr<contexts> ctx_;

  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t published_ = 0;  // slots handed to the SHA-256 thread
  uint64_t consumed_ = 0;   // slots it is done with
  bool stopping_ = false;
  std::thread sha_thread_;
};
