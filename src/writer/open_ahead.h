// Opens the files the writer copies next ahead of time and asks the kernel
// for their data, so that storage works on many small reads at once while
// the one writer still copies strictly in order.
//
// A few helper threads do the opening (open, the identity check, the
// read-ahead request), so the writer's thread only reads and writes, and on
// a cold tree several opens and requests wait for storage at once. The
// files are opened exactly as the writer would open them, claimed in its
// order; an error is kept and handed to the writer when it reaches that
// file, so messages and the image do not change.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tree/source_open.h"

class open_ahead {
 public:
  struct item {
    const char* path;  // kept by the caller while the helper runs
    uint64_t offset;
    uint64_t size;
    uint64_t device;  // identity the scan recorded
    uint64_t inode;
  };
  using opened_file = source_open_result;
  /// Opens one file. Runs on the helper threads, several at once: it may
  /// touch nothing but the item and the file system.
  using opener = std::function<opened_file(const item& file)>;

  /// At most `window_files` files (and about `window_bytes` bytes, counting
  /// the file being copied) are open ahead of the writer.
  open_ahead(std::vector<item> items, opener open, size_t window_files = kWindowFiles,
             uint64_t window_bytes = kWindowBytes);
  ~open_ahead();
  open_ahead(const open_ahead&) = delete;
  open_ahead& operator=(const open_ahead&) = delete;

  /// What opening item `index` gave (taken in order, each once, index equal
  /// to the number taken before; the caller closes the descriptor).
  opened_file take(size_t index);

  /// The writer has `left` bytes of the file it copies still to ask for:
  /// files behind it may be opened (and their data asked for) once the
  /// window has room, before the writer reaches them.
  void copying(uint64_t left);

  /// The bytes open ahead (and asked for) at most.
  uint64_t window_bytes() const { return window_bytes_; }

  // Enough reads in flight to keep storage busy, few enough descriptors and
  // bytes that the prefetched pages are still cached when the writer needs
  // them, and no file opened long before it is read.
  static constexpr size_t kWindowFiles = 128;
  static constexpr uint64_t kWindowBytes = 32ull << 20;
  /// How far ahead of its copy a file larger than the window is asked for:
  /// kAdviseBytes, or a 32nd of the memory where that is less, but not less
  /// than the window.
  static constexpr uint64_t kAdviseBytes = 256ull << 20;
  static uint64_t advise_bytes();
  /// Helper threads opening files side by side.
  static constexpr size_t kHelpers = 4;
  /// A writer that finds nothing ready waits for this many files at once.
  static constexpr size_t kBatchFiles = 16;
  /// Files up to this size get no read-ahead request when the writer
  /// already waits for them (its read fetches them whole).
  static constexpr uint64_t kReadAtOnceBytes = 128u << 10;

 private:
  struct slot {
    opened_file file;
    bool ready = false;
  };
  void work();
  bool may_claim() const;
  bool may_resume() const;
  void note_ready();

  const std::vector<item> items_;
  const opener open_;
  const size_t window_files_;
  const uint64_t window_bytes_;

  std::mutex lock_;
  std::condition_variable helpers_wait_;  // for room in the window
  std::condition_variable writer_waits_;  // for the files it wants
  std::deque<slot> slots_;     // the files claimed and not taken, in order
  size_t taken_ = 0;           // files handed to the writer
  size_t claimed_ = 0;         // files a helper took on
  size_t ready_front_ = 0;     // slots at the front whose file is open
  uint64_t claimed_bytes_ = 0; // of the slots
  uint64_t current_bytes_ = 0; // of the file the writer copies, still to ask for
  size_t wanted_ = SIZE_MAX;   // the item the writer waits for, if it waits
  size_t writer_target_ = 0;   // ready files the waiting writer wants (0: not waiting)
  size_t helpers_waiting_ = 0; // helpers waiting for room in the window
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};
