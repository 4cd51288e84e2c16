#include "writer/open_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

uint64_t open_ahead::advise_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kWindowBytes;
  uint64_t share = uint64_t(pages) * uint64_t(page_size) / 32;
  return std::clamp(share, kWindowBytes, kAdviseBytes);
}

open_ahead::open_ahead(std::vector<item> items, opener open, size_t window_files, uint64_t window_bytes)
    : items_(std::move(items)), open_(std::move(open)), window_files_(window_files), window_bytes_(window_bytes) {
  if (!items_.empty()) worker_ = std::thread([this] { work(); });
}

open_ahead::~open_ahead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (const opened_file& file : ready_) {
    if (file.fd >= 0) close(file.fd);
  }
}

// The file the writer waits for is always opened; beyond it, files are
// opened while the window has room, counting the file being copied: behind a
// large file nothing is opened early (its own reads keep storage busy, and a
// file is not opened long before it is read).
bool open_ahead::may_open(size_t next) const {
  if (next == wanted_) return true;
  return ready_.size() < window_files_ && current_bytes_ + ready_bytes_ < window_bytes_;
}

// A helper that found the window full goes on once the writer has taken
// half of the files: the two threads meet once for many files, not for each.
bool open_ahead::may_resume(size_t next) const {
  if (next == wanted_) return true;
  return ready_.size() <= window_files_ / 2 && current_bytes_ + ready_bytes_ < window_bytes_;
}

void open_ahead::work() {
  for (size_t next = 0; next < items_.size(); next++) {
    bool writer_waits;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!stopping_ && !may_open(next)) {
        helper_waiting_ = true;
        if (writer_target_ != 0) changed_.notify_all();  // let the writer take what is ready
        changed_.wait(hold, [this, next] { return stopping_ || may_resume(next); });
        helper_waiting_ = false;
      }
      if (stopping_) return;
      writer_waits = next == wanted_;
    }
    const item& file = items_[next];
    opened_file opened = open_(file);
    // A small file the writer already waits for is read at once: its read
    // fetches it whole, a read-ahead request before it would be a call more.
    bool read_at_once = writer_waits && file.size <= kReadAtOnceBytes;
    if (opened.fd >= 0 && file.size > 0 && !read_at_once) {
      uint64_t length = file.size < window_bytes_ ? file.size : window_bytes_;
      posix_fadvise(opened.fd, off_t(file.offset), off_t(length), POSIX_FADV_WILLNEED);
    }
    bool wake;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ready_.push_back(opened);
      ready_bytes_ += file.size;
      wake = writer_target_ != 0 && (ready_.size() >= writer_target_ || next + 1 == items_.size());
    }
    if (wake) changed_.notify_all();
  }
}

open_ahead::opened_file open_ahead::take(size_t index) {
  opened_file file;
  bool wake;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (ready_.empty()) {
      // The writer waits for a batch (or for all the helper may open now),
      // not for one file: fewer wake-ups on both sides.
      wanted_ = index;
      writer_target_ = std::min(kBatchFiles, items_.size() - index);
      if (helper_waiting_) changed_.notify_all();
      changed_.wait(hold, [this] {
        return ready_.size() >= writer_target_ || (!ready_.empty() && helper_waiting_);
      });
      writer_target_ = 0;
      wanted_ = SIZE_MAX;
    }
    file = ready_.front();
    ready_.pop_front();
    current_bytes_ = items_[index].size;
    ready_bytes_ -= current_bytes_;
    wake = helper_waiting_ && may_resume(index + 1);
  }
  if (wake) changed_.notify_all();
  return file;
}

void open_ahead::copying(uint64_t left) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (left >= current_bytes_) return;
    current_bytes_ = left;
    wake = helper_waiting_;
  }
  if (wake) changed_.notify_all();
}
