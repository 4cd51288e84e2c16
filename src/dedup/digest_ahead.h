// Digests the files file placement will ask about, ahead of it and in its
// order, so that placement finds each file's digests ready instead of
// reading the file itself while storage and the second core wait.
//
// A helper thread takes the files in order: they are opened (and their data
// asked for) ahead through open_ahead, read once, and digested with MD5 and
// SHA-256 on two threads. Files are opened exactly as file_digest opens
// them; an open that fails is kept and reported by the caller when it
// reaches that file, so messages do not change.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dedup/file_digest.h"

class digest_ahead {
 public:
  struct item {
    std::string path;
    uint64_t device;  // identity the scan recorded
    uint64_t inode;
    uint64_t offset;  // the data the image holds
    uint64_t size;
    /// False: the file is only opened (whether it can be is all the caller
    /// needs), its data is not read.
    bool digest;
  };
  enum class outcome {
    not_opened,  ///< the file could not be opened as the scanned file
    opened,      ///< opened, not read (the item asked for no digest)
    digested,
  };
  struct result {
    outcome what = outcome::not_opened;
    content_digests digests;  ///< with outcome::digested
  };

  /// follow_link: a link at an item's path is followed (as the scan did).
  digest_ahead(std::vector<item> items, bool follow_link);
  ~digest_ahead();
  digest_ahead(const digest_ahead&) = delete;
  digest_ahead& operator=(const digest_ahead&) = delete;

  size_t size() const { return items_.size(); }
  /// The result for item `index`. Indexes are taken in increasing order,
  /// each at most once; items passed over are dropped unread where the
  /// helper has not reached them yet.
  result take(size_t index);

 private:
  void work();

  const std::vector<item> items_;
  const bool follow_link_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<result> results_;
  std::vector<bool> done_;
  size_t first_wanted_ = 0;  // items before it are no longer wanted
  bool stopping_ = false;
  std::thread worker_;
};
