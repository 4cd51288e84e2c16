// Opens the files the writer copies next ahead of time and asks the kernel
// for their data, so that storage works on many small reads at once while
// the one writer still copies strictly in order.
//
// The files are opened exactly as the writer would open them, in the same
// order; an error is kept and handed to the writer when it reaches that
// file, so messages and the image do not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tree/source_open.h"

class open_ahead {
 public:
  struct item {
    std::string path;
    uint64_t offset;
    uint64_t size;
    uint64_t device;  // identity the scan recorded
    uint64_t inode;
  };
  using opened_file = source_open_result;
  using opener = std::function<opened_file(const item& file)>;

  open_ahead(std::vector<item> items, opener open);
  ~open_ahead();
  open_ahead(const open_ahead&) = delete;
  open_ahead& operator=(const open_ahead&) = delete;

  /// What opening item index gave (taken in order, each once; the caller
  /// closes the descriptor). Opens and prefetches the files that follow, up
  /// to the window.
  opened_file take(size_t index);

 private:
  void fill(size_t index);

  std::vector<item> items_;
  opener open_;
  std::deque<opened_file> ready_;  // items from first_ on, opened ahead
  size_t first_ = 0;
  uint64_t ready_bytes_ = 0;    // of the files opened ahead
  uint64_t current_bytes_ = 0;  // of the file the writer copies
};
