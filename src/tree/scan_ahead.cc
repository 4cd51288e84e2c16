#include "tree/scan_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

scan_ahead* g_current = nullptr;

}  // namespace

scan_ahead::held_dir::~held_dir() { close(fd); }

scan_ahead::scan_ahead() : outer_(g_current) {
  g_current = this;
  for (size_t i = 0; i < kWorkers; i++) workers_.emplace_back([this] { work(); });
}

scan_ahead::~scan_ahead() {
  g_current = outer_;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  queue_.clear();
}

scan_ahead* scan_ahead::current() { return g_current; }

void scan_ahead::add(int dir_fd, std::vector<std::string> names) {
  if (names.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.size() >= kMaxQueued) return;
  }
  int copy = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  auto parent = std::make_shared<held_dir>(copy);
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::string& name : names) queue_.push_back(job{parent, std::move(name)});
  }
  changed_.notify_all();
}

void scan_ahead::work() {
  for (;;) {
    job next;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    read_directory(next.parent->fd, next.name);
    // The last job of a directory closes its descriptor.
    next.parent.reset();
  }
}

// Reads the names of one directory and the status of each entry; the
// results are dropped, the kernel keeps them cached. The directory is read
// without touching its access time (O_NOATIME), for the scan records that
// time before it reads the directory itself; where the system refuses that
// (a directory of another owner), it is not read ahead.
void scan_ahead::read_directory(int parent_fd, const std::string& name) {
  int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  // A directory whose first entries answer as fast as cached ones do is
  // taken as cached whole: the scan's own calls find it so, and the helper
  // leaves the processor to the scan.
  struct stat status;
  size_t sampled = 0;
  std::chrono::steady_clock::time_point started;
  for (struct dirent* item = readdir(dir); item != nullptr; item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    if (sampled == 0) started = std::chrono::steady_clock::now();
    fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW);
    if (++sampled == kSampledEntries) {
      if (std::chrono::steady_clock::now() - started < kSampledEntries * kCachedStatTime) break;
    }
  }
  closedir(dir);
  {
    std::lock_guard<std::mutex> hold(lock_);
    read_++;
  }
  progressed_.notify_all();
}

bool scan_ahead::wait_until_read(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  return progressed_.wait_for(hold, limit, [this, count] { return read_ >= count; });
}
