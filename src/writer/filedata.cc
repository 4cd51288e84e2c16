#include "writer/filedata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "diag/diag.h"
#include "diag/fault.h"
#include "settings/settings.h"
#include "tree/tree.h"
#include "writer/descriptors.h"
#include "writer/extents.h"
#include "writer/layout.h"
#include "writer/open_ahead.h"
#include "writer/size_report.h"

static_assert(NO_DEVICE == UINT64_MAX && NO_INODE == UINT64_MAX, "copy_file_data's default identity");

namespace {

// File data goes through one reused buffer, a megabyte at a time: a read
// of that size, and a write the output stream passes on without copying it
// into its own buffer.
constexpr uint32_t kCopyChunk = 1u << 20;
// The sector grid of the copy within a file: a progress line is printed at
// the end of the 16-sector step that passes its mark, wherever the copy
// takes larger steps.
constexpr uint32_t kProgressStep = 16;

void show_progress_line() {
  double fraction = next_sector != 0 ? double(sectors_written) / double(next_sector) : 1.0;
  time_t now = std::time(nullptr);
  time_t estimate = image_wall_time + time_t(double(now - image_wall_time) / (fraction > 0 ? fraction : 1.0));
  char when[32];
  ctime_r(&estimate, when);
  diag_printf("%6.2f%% done, estimate finish %s", fraction * 100.0, when);
  std::fflush(stderr);
}

uint32_t progress_interval() { return settings.gui ? 500 : 5000; }

// One line for every multiple of the interval that the last `sectors`
// sectors passed (a large piece copied at once may pass several).
void show_progress(uint32_t sectors) {
  if (settings.verbosity <= 0) return;
  uint32_t interval = progress_interval();
  uint32_t passed = sectors_written / interval - (sectors_written - sectors) / interval;
  for (; passed > 0; passed--) show_progress_line();
}

// The sectors the next buffered step copies, at most `wanted`: with progress
// shown, a step ends at the 16-sector step that passes the next mark, so the
// line shows the same count as a copy 16 sectors at a time.
uint32_t step_sectors(uint32_t wanted) {
  if (settings.verbosity <= 0) return wanted;
  uint32_t interval = progress_interval();
  uint32_t to_mark = interval - sectors_written % interval;
  uint32_t step = (to_mark + kProgressStep - 1) / kProgressStep * kProgressStep;
  return std::min(wanted, step);
}

// Asks the kernel for the data of a file larger than the read-ahead window
// ahead of the copy, up to open_ahead::advise_bytes() beyond the position
// the copy reached, so that storage has many reads in flight while the copy
// works through what arrived. The window's worth at its start was asked for
// when the file was opened; near its end, the files after it are opened and
// asked for. Smaller files were asked for whole, and a copy without
// read-ahead asks nothing.
class advise_ahead {
 public:
  advise_ahead(int fd, uint64_t offset, uint64_t size, open_ahead* ahead)
      : fd_(fd), end_(offset + size), ahead_(ahead) {
    uint64_t window = ahead != nullptr ? ahead->window_bytes() : 0;
    large_ = ahead != nullptr && size > window;
    advised_ = offset + std::min(size, window);
    distance_ = large_ ? open_ahead::advise_bytes() : 0;
  }
  void reached(uint64_t position) {
    if (!large_) return;
    uint64_t step = distance_ / 8;
    while (advised_ < end_ && advised_ < position + distance_) {
      uint64_t length = std::min(step, end_ - advised_);
      posix_fadvise(fd_, off_t(advised_), off_t(length), POSIX_FADV_WILLNEED);
      advised_ += length;
    }
    if (position < end_) ahead_->copying(end_ - position);
  }

 private:
  int fd_;
  uint64_t end_;
  open_ahead* ahead_;
  bool large_;
  uint64_t advised_;
  uint64_t distance_;
};

}  // namespace

namespace {

// Below this size a file's data goes through the buffer of the output
// stream: a kernel copy would first flush the stream, two calls per file.
constexpr uint64_t kKernelCopyFrom = 1u << 20;

// Copies a file opened by open_scanned_file; closes it. A failed write of
// the image has failed the stage already and ends the copy.
maybe_fault copy_open_file_data(const source_open_result& opened, const char* path, uint64_t size, std::FILE* out,
                                uint32_t offset, open_ahead* ahead = nullptr) {
  static uint8_t buffer[kCopyChunk];
  static_assert(kCopyChunk % (kProgressStep * kSectorSize) == 0);
  if (maybe_fault failed = scanned_open_fault(opened, path)) return failed;
  int fd = opened.fd;
  // The fault of a failed read, and the file closed.
  auto read_fault = [fd, path]() -> maybe_fault {
    fault failed = errno_fault("cannot read from '%s'\n", path);
    close(fd);
    return failed;
  };
  const struct stat& status = opened.status;
  if (S_ISREG(status.st_mode) && status.st_size - off_t(offset) != off_t(size)) {
    // The recorded size is already in the directory records; the data is cut
    // or zero-filled to it, but never without a word.
    warn_code(
        -1, "Warning: %s changed size since it was scanned (%llu bytes recorded, %lld now); writing %llu bytes\n",
        path, (unsigned long long)size, (long long)(status.st_size - off_t(offset)), (unsigned long long)size);
  }
  if (offset != 0 && lseek(fd, off_t(offset), SEEK_SET) < 0) return read_fault();
  // The read-ahead request covers smaller files whole.
  if (size > open_ahead::kWindowBytes) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  advise_ahead advice(fd, offset, size, ahead);
  uint64_t remaining = size;
  if (size >= kKernelCopyFrom) {
    uint64_t copied = 0;
    remaining -= copy_whole_sectors_in_kernel(fd, size, out, [&](uint32_t sectors) {
      show_progress(sectors);
      copied += uint64_t(sectors) * kSectorSize;
      advice.reached(offset + copied);
    });
  }
  while (remaining > 0 && !stage_failed()) {
    uint32_t whole = remaining < kCopyChunk ? uint32_t(remaining) : kCopyChunk;
    uint32_t sectors = step_sectors((whole + kSectorSize - 1) / kSectorSize);
    uint32_t wanted = std::min(whole, sectors * kSectorSize);
    uint32_t chunk = sectors * kSectorSize;
    advice.reached(offset + size - remaining);
    errno = 0;
    ssize_t got = read_source(fd, buffer, wanted);
    if (got <= 0) return read_fault();
    // Reads are asked for the recorded size only, so bytes a grown file has
    // beyond it never reach the padding of its last sector.
    size_t have = size_t(got);
    while (have < wanted) {
      ssize_t more = read_source(fd, buffer + have, wanted - have);
      if (more <= 0) break;
      have += size_t(more);
    }
    // A file that shrank is padded with zeros to its recorded size.
    std::memset(buffer + have, 0, chunk - have);
    write_output(buffer, sectors, kSectorSize, out);
    if (stage_failed()) break;
    show_progress(sectors);
    remaining -= wanted;
  }
  close(fd);
  return {};
}

}  // namespace

maybe_fault copy_file_data(const scanned_file& source, uint64_t size, std::FILE* out, uint32_t offset) {
  return copy_open_file_data(open_scanned_file(source), source.path, size, out, offset);
}

void write_pending_files(std::FILE* out) {
  hand_over_source_paths();
  {
    // The helper reads the paths in place: the pending files outlive it.
    std::vector<open_ahead::item> from_disk;
    for (const auto& file : pending_files) {
      if (file.in_memory) continue;
      from_disk.push_back({file.source_path.c_str(), file.data_offset, file.size, file.device, file.inode});
    }
    bool follow = settings.follow_links;
    open_ahead ahead(std::move(from_disk), [follow](const open_ahead::item& file) {
      return open_scanned_file(scanned_regular_file(file.path, file.device, file.inode, follow));
    });
    size_t disk_index = 0;
    bool padded = settings.hfs || run_hooks.padding_in_force();
    for (auto& file : pending_files) {
      if (file.in_memory) {
        uint32_t sectors = sectors_for(file.size);
        write_output(file.data.data(), sectors, kSectorSize, out);
        if (!file.patched_copy) table_bytes_total += uint32_t(file.size);
      } else if (!stage_ok(copy_open_file_data(ahead.take(disk_index++), file.source_path.c_str(), file.size, out,
                                              file.data_offset, &ahead))) {
        return;
      }
      if (padded) write_zero_sectors(file.pad_after, out);
      if (stage_failed()) return;
    }
  }
  std::vector<pending_file>().swap(pending_files);
}

void write_file_stage(std::FILE* out) {
  for (const auto& before : run_hooks.placement.before_file_data) before(out);
  if (settings.verbosity > 2) {
    print_scheduled_extents(next_sector - session_base);
  }
  write_pending_files(out);
  if (stage_failed()) return;
  for (const auto& after : run_hooks.placement.after_file_data) after(out);
  if (settings.verbosity > 0) print_statistics();
}
