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
  size_t helpers = std::min(kHelpers, items_.size());
  for (size_t i = 0; i < helpers; i++) helpers_.emplace_back([this] { work(); });
}

open_ahead::~open_ahead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  helpers_wait_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  for (const slot& claimed : slots_) {
    if (claimed.ready && claimed.file.fd >= 0) close(claimed.file.fd);
  }
}

// The file the writer waits for is always opened; beyond it, files are
// claimed while the window has room, counting the file being copied: behind
// a large file nothing is opened early (its own reads keep storage busy,
// and a file is not opened long before it is read).
bool open_ahead::may_claim() const {
  if (claimed_ == wanted_) return true;
  return slots_.size() < window_files_ && current_bytes_ + claimed_bytes_ < window_bytes_;
}

// Helpers that found the window full go on once the writer has taken half
// of the files: the threads meet once for many files, not for each.
bool open_ahead::may_resume() const {
  if (claimed_ == wanted_) return true;
  return slots_.size() <= window_files_ / 2 && current_bytes_ + claimed_bytes_ < window_bytes_;
}

void open_ahead::work() {
  for (;;) {
    size_t index;
    bool writer_waits;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!stopping_ && claimed_ < items_.size() && !may_claim()) {
        helpers_waiting_++;
        if (writer_target_ != 0 && ready_front_ > 0) writer_waits_.notify_one();  // let it take what is ready
        helpers_wait_.wait(hold, [this] { return stopping_ || claimed_ >= items_.size() || may_resume(); });
        helpers_waiting_--;
      }
      if (stopping_ || claimed_ >= items_.size()) return;
      index = claimed_++;
      slots_.emplace_back();
      claimed_bytes_ += items_[index].size;
      writer_waits = index == wanted_;
    }
    const item& file = items_[index];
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
      slot& claimed = slots_[index - taken_];
      claimed.file = opened;
      claimed.ready = true;
      while (ready_front_ < slots_.size() && slots_[ready_front_].ready) ready_front_++;
      wake = writer_target_ != 0 && ready_front_ > 0 && (ready_front_ >= writer_target_ || helpers_waiting_ > 0);
    }
    if (wake) writer_waits_.notify_one();
  }
}

open_ahead::opened_file open_ahead::take(size_t index) {
  opened_file file;
  bool wake;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (ready_front_ == 0) {
      // The writer waits for a batch (or for all the helpers may open now),
      // not for one file: fewer wake-ups on all sides.
      wanted_ = index;
      writer_target_ = std::min(kBatchFiles, items_.size() - index);
      if (helpers_waiting_ > 0) helpers_wait_.notify_all();
      writer_waits_.wait(hold, [this] {
        return ready_front_ > 0 && (ready_front_ >= writer_target_ || helpers_waiting_ > 0);
      });
      writer_target_ = 0;
      wanted_ = SIZE_MAX;
    }
    file = slots_.front().file;
    slots_.pop_front();
    ready_front_--;
    taken_++;
    current_bytes_ = items_[index].size;
    claimed_bytes_ -= current_bytes_;
    wake = helpers_waiting_ > 0 && may_resume();
  }
  if (wake) helpers_wait_.notify_all();
  return file;
}

void open_ahead::copying(uint64_t left) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (left >= current_bytes_) return;
    current_bytes_ = left;
    wake = helpers_waiting_ > 0;
  }
  if (wake) helpers_wait_.notify_all();
}
