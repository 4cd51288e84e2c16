// Reads directory metadata ahead of the scan. On a cold cache the scan waits
// for storage at every directory it opens and every entry it examines, one
// request at a time. While the scan works through one directory, a helper
// thread reads the names of its subdirectories and the status of their
// entries, so that the kernel has them cached when the scan gets there.
// Several helpers read several subdirectories at once: storage serves many
// requests in flight faster than one after another.
//
// The helper only warms the kernel's caches: it keeps nothing, reports
// nothing, changes no access time, and the scan's results and messages do
// not depend on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class scan_ahead {
 public:
  /// Starts the helper; while this object lives, scan_ahead::current()
  /// returns it.
  scan_ahead();
  /// Stops the helper (what it has not reached is left).
  ~scan_ahead();
  scan_ahead(const scan_ahead&) = delete;
  scan_ahead& operator=(const scan_ahead&) = delete;

  /// The read-ahead of the scan under way, or null.
  static scan_ahead* current();

  /// The directory open as `dir_fd` has the subdirectories `names`: read
  /// them ahead. The descriptor is duplicated (the caller keeps its own).
  /// Skipped while much is already queued.
  void add(int dir_fd, std::vector<std::string> names);

  /// Directories read ahead so far (for tests).
  size_t directories_read() const { return read_; }
  /// Waits until at least `count` directories have been read ahead, or
  /// `limit` has passed; true when they have been (for tests).
  bool wait_until_read(size_t count, std::chrono::milliseconds limit);

 private:
  // The duplicated descriptor of a directory, closed with its last job.
  struct held_dir {
    explicit held_dir(int descriptor) : fd(descriptor) {}
    held_dir(const held_dir&) = delete;
    held_dir& operator=(const held_dir&) = delete;
    ~held_dir();
    int fd;
  };
  struct job {
    std::shared_ptr<held_dir> parent;
    std::string name;
  };
  void work();
  void read_directory(int parent_fd, const std::string& name);

  static constexpr size_t kWorkers = 4;
  static constexpr size_t kMaxQueued = 4096;  // subdirectories waiting
  // The status of a cached entry takes a few microseconds; one read from
  // storage takes far more than this bound.
  static constexpr size_t kSampledEntries = 8;
  static constexpr std::chrono::microseconds kCachedStatTime{20};

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable progressed_;  // another directory read
  std::deque<job> queue_;
  bool stopping_ = false;
  std::atomic<size_t> read_{0};
  scan_ahead* outer_ = nullptr;
  std::vector<std::thread> workers_;
};
