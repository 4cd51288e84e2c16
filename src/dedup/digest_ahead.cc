/*
 * Runs a helper thread, started by the constructor, that opens every item in order through
 * open_ahead, digests the items still wanted with two_thread_digest, and publishes each result
 * under lock_ by setting done_ and waking changed_. take raises first_wanted_ so the helper skips
 * digesting items the caller has passed over, then waits for its item and moves the result out.
 * The destructor sets stopping_ and joins; the helper checks that flag once per item.
 */
#include "dedup/digest_ahead.h"

#include <unistd.h>

#include <utility>

#include "dedup/two_thread_digest.h"
#include "writer/open_ahead.h"

digest_ahead::digest_ahead(std::vector<item> items, bool follow_link)
    : items_(std::move(items)), follow_link_(follow_link), results_(items_.size()), done_(items_.size(), false) {
  // With no items no thread starts, so the destructor's joinable check skips the join.
  if (!items_.empty()) worker_ = std::thread([this] { work(); });
}

digest_ahead::~digest_ahead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  // Joining waits for the item the helper holds, since it sees stopping_ only before the next one.
  if (worker_.joinable()) worker_.join();
}

void digest_ahead::work() {
  std::vector<open_ahead::item> opens;
  opens.reserve(items_.size());
  // A file that is only opened asks for none of its data ahead.
  for (const item& file : items_) opens.push_back({file.path.c_str(), file.offset, file.digest ? file.size : 0, file.device, file.inode});
  const bool follow = follow_link_;
  open_ahead ahead(std::move(opens), [follow](const open_ahead::item& file) {
    return open_scanned_file(scanned_regular_file(file.path, file.device, file.inode, follow));
  });
  two_thread_digest digest;
  for (size_t i = 0; i < items_.size(); i++) {
    // Items are taken from open_ahead strictly in index order; a negative fd means the open as the
    // scanned file failed.
    source_open_result opened = ahead.take(i);
    bool wanted;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) {
        // The descriptor is already handed over, so it is closed here before leaving.
        if (opened.fd >= 0) close(opened.fd);
        return;
      }
      // False when the caller already asked for a later index: the file is opened but not read.
      wanted = i >= first_wanted_;
    }
    result r;
    if (opened.fd >= 0) {
      r.what = outcome::opened;
      const item& file = items_[i];
      if (wanted && file.digest) {
        // begin resets the digester, so one instance serves every file in turn.
        digest.begin();
        read_data_range(
            opened.fd, file.offset, file.size, two_thread_digest::kChunk, [&digest] { return digest.next_buffer(); },
            [&digest](size_t length) { digest.update(length); });
        r.digests = digest.finish();
        r.what = outcome::digested;
      }
      close(opened.fd);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The result is stored before done_ is set, under the same lock take waits with.
      results_[i] = std::move(r);
      done_[i] = true;
    }
    changed_.notify_all();
  }
}

digest_ahead::result digest_ahead::take(size_t index) {
  std::unique_lock<std::mutex> hold(lock_);
  // Set before waiting, so the helper skips digesting items in between: after take(2), take(4)
  // makes item 3 unwanted if not reached yet.
  if (index > first_wanted_) first_wanted_ = index;
  changed_.wait(hold, [this, index] { return bool(done_[index]); });
  first_wanted_ = index + 1;
  return std::move(results_[index]);
}
