#include "writer/open_ahead.h"

#include <fcntl.h>
#include <unistd.h>


namespace {

// Enough reads in flight to keep storage busy, few enough descriptors and
// bytes that the prefetched pages are still cached when the writer needs them.
constexpr size_t kWindowFiles = 128;
constexpr uint64_t kWindowBytes = 32ull << 20;

}  // namespace

open_ahead::open_ahead(std::vector<item> items, opener open) : items_(std::move(items)), open_(std::move(open)) {}

open_ahead::~open_ahead() {
  for (const opened_file& file : ready_) {
    if (file.fd >= 0) close(file.fd);
  }
}

void open_ahead::fill(size_t index) {
  // The writer's own file is always opened; beyond it, files are opened
  // while the window has room, counting the file being copied: behind a
  // large file nothing is opened early (its own reads keep storage busy).
  while (first_ + ready_.size() < items_.size()) {
    size_t next = first_ + ready_.size();
    if (next > index &&
        (ready_.size() >= kWindowFiles || current_bytes_ + ready_bytes_ >= kWindowBytes)) {
      break;
    }
    const item& file = items_[next];
    opened_file opened = open_(file);
    if (opened.fd >= 0 && file.size > 0) {
      uint64_t length = file.size < kWindowBytes ? file.size : kWindowBytes;
      posix_fadvise(opened.fd, off_t(file.offset), off_t(length), POSIX_FADV_WILLNEED);
    }
    ready_.push_back(opened);
    ready_bytes_ += file.size;
  }
}

open_ahead::opened_file open_ahead::take(size_t index) {
  fill(index);
  opened_file file = ready_.front();
  ready_.pop_front();
  current_bytes_ = items_[first_].size;
  ready_bytes_ -= current_bytes_;
  first_++;
  fill(index);
  return file;
}
