#include "writer/layout.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diag/diag.h"
#include "diag/fault.h"
#include "settings/settings.h"
#include "tree/source_open.h"

namespace {

// Size of one split-output piece before the next one is opened.
constexpr long kSplitPieceBytes = 1073741824;
run_local<int> split_index;
// The first fault of a stage step (or of a write of the image) in this run.
run_local<std::optional<fault>> stage_fault;
// Largest piece handed to the kernel at once when it copies the data itself.
constexpr uint32_t kKernelCopyPiece = 1u << 20;
// Pieces of at least this size are written past the output stream's buffer.
constexpr size_t kDirectWriteBytes = 256u << 10;

// Writes all `length` bytes to the descriptor, again after an interrupted or
// partial write. Returns the bytes left unwritten: 0, or after a failure
// with errno set (EIO for a write that took nothing).
size_t write_whole(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return length;
    }
    bytes += written;
    length -= size_t(written);
  }
  return 0;
}

bool open_split_piece(std::FILE*& stream) {
  char name[4200];
  std::snprintf(name, sizeof name, "%s_%02d", settings.output.c_str(), split_index.get());
  split_index++;
  if (std::freopen(name, "wb", stream) != nullptr) return true;
  fail_stage(errno_fault("Cannot open '%s'.\n", name));
  return false;
}

}  // namespace

std::vector<chained_stage>& layout_chain() { return the_run.chain; }

void fail_stage(fault f) {
  if (!stage_fault.get()) stage_fault = std::move(f);
}

bool stage_failed() { return stage_fault.get().has_value(); }

maybe_fault first_stage_fault() { return stage_fault.get(); }

bool stage_ok(maybe_fault result) {
  if (!result) return true;
  fail_stage(std::move(*result));
  return false;
}

namespace {

// The image would end at sector `end` (exclusive), past the last sector
// number: the same message as the check after the generating pass.
void image_too_large(uint64_t end) {
  fail_stage(fault_text("The image of %llu sectors does not fit after the session start %u: sector numbers end at %u\n",
                        (unsigned long long)(end - session_base), session_base, UINT32_MAX));
}

// A stage moves next_sector forward only; one that went back wrapped round.
// The stages of the system area set it to a sector of the session's first
// 16 instead: one that goes back there took too much before it, which the
// writing pass reports; only below the session start has it wrapped.
void check_stage_advance(uint32_t before, stage_place place) {
  bool sets_system_area = place <= stage_place::primary_descriptor;
  // Wrapped once: the true end is 2^32 further on.
  if (next_sector < session_base || (next_sector < before && !sets_system_area)) {
    image_too_large(uint64_t(next_sector) + (uint64_t(1) << 32));
  }
}

}  // namespace

uint32_t sector_after(uint32_t start, uint64_t sectors) {
  if (sectors <= uint64_t(UINT32_MAX) - start) return uint32_t(start + sectors);
  image_too_large(uint64_t(start) + sectors);
  return UINT32_MAX;
}

void add_stage(stage_place place, const layout_stage& stage) { the_run.added.push_back({stage, place, 0}); }

void set_end_stage(std::optional<layout_stage> stage) { the_run.end_stage = std::move(stage); }

maybe_fault run_sizing_and_generating() {
  std::vector<chained_stage>& chain = the_run.chain;
  chain.clear();
  for (const chained_stage& stage : the_run.added) {
    if (stage.place < stage_place::end) chain.push_back(stage);
  }
  std::stable_sort(chain.begin(), chain.end(),
                   [](const chained_stage& a, const chained_stage& b) { return a.place < b.place; });
  next_sector = session_base;
  for (auto& stage : chain) {
    uint32_t before = next_sector;
    if (stage.stage.size_step) stage.stage.size_step(next_sector);
    if (!stage_failed()) check_stage_advance(before, stage.place);
    if (stage_failed()) return *stage_fault.get();
    stage.end_sector = next_sector;
  }
  for (auto& stage : chain) {
    if (!stage.stage.generate_step) continue;
    uint32_t before = next_sector;
    stage.stage.generate_step();
    if (!stage_failed()) check_stage_advance(before, stage.place);
    if (!stage_failed()) stage.end_sector = sector_after(stage.end_sector, next_sector - before);
    if (stage_failed()) return *stage_fault.get();
  }
  return {};
}

namespace {

bool append_sized(const layout_stage& stage, stage_place place) {
  the_run.chain.push_back({stage, place, 0});
  chained_stage& added = the_run.chain.back();
  uint32_t before = next_sector;
  if (added.stage.size_step) added.stage.size_step(next_sector);
  if (!stage_failed()) check_stage_advance(before, place);
  added.end_sector = next_sector;
  return !stage_failed();
}

}  // namespace

maybe_fault register_end_stages() {
  if (the_run.end_stage && !append_sized(*the_run.end_stage, stage_place::end)) return *stage_fault.get();
  for (const chained_stage& stage : the_run.added) {
    if (stage.place == stage_place::tail && !append_sized(stage.stage, stage_place::tail)) return *stage_fault.get();
  }
  return {};
}

maybe_fault run_writing_pass() {
  for (auto& chained : layout_chain()) {
    const layout_stage& stage = chained.stage;
    uint32_t start = sectors_written;
    if (stage.write_step) {
      if (settings.verbosity > 1) diag_printf("Writing:   %-40sStart Block %u\n", stage.name.c_str(), start);
      stage.write_step(output_stream);
      if (stage_failed()) return *stage_fault.get();
      if (settings.verbosity > 1) {
        diag_printf("Done with: %-40sBlock(s)    %d\n", stage.name.c_str(), int(sectors_written - start));
      }
    }
    if (sectors_written != chained.end_sector) {
      return fault_text("Stage '%s' reserved %lld sector(s) but wrote %lld.\n", stage.name.c_str(),
                        (long long)chained.end_sector - (long long)start, (long long)sectors_written - (long long)start);
    }
  }
  return {};
}

void write_output(const void* buffer, size_t count, size_t item_size, std::FILE* stream) {
  // After a fault the image is not written on: the pass reports the fault.
  if (stage_failed()) return;
  if (settings.split_output) {
    if (split_index == 0) {
      std::remove(settings.output.c_str());
      if (!open_split_piece(stream)) return;
    } else if (std::ftell(stream) >= kSplitPieceBytes) {
      if (!open_split_piece(stream)) return;
    }
  }
  const char* bytes = static_cast<const char*>(buffer);
  if (count * item_size >= kDirectWriteBytes && !settings.split_output && fileno(stream) >= 0) {
    // A large piece goes to the output as it stands: the stream would copy
    // its first part into its own buffer before writing.
    if (std::fflush(stream) != 0) {
      fail_stage(errno_fault("cannot fwrite %d*%d\n", int(item_size), int(count)));
      return;
    }
    if (size_t left = write_whole(fileno(stream), bytes, count * item_size)) {
      fail_stage(errno_fault("cannot fwrite %d*%d\n", int(item_size), int(left / item_size)));
      return;
    }
    sectors_written += uint32_t(count * item_size / kSectorSize);
    return;
  }
  while (count > 0) {
    errno = 0;
    size_t written = std::fwrite(bytes, item_size, count, stream);
    if (written == 0) {
      if (errno == 0) errno = EIO;
      fail_stage(errno_fault("cannot fwrite %d*%d\n", int(item_size), int(count)));
      return;
    }
    bytes += written * item_size;
    count -= written;
    sectors_written += uint32_t(written * item_size / kSectorSize);
  }
}

void write_zero_sectors(uint32_t n, std::FILE* out) {
  static const uint8_t zeros[16 * kSectorSize] = {};
  while (n > 0) {
    uint32_t chunk = n > 16 ? 16 : n;
    write_output(zeros, chunk, kSectorSize, out);
    n -= chunk;
  }
}

// Errors by which the kernel says its copy cannot be used here (an output
// opened for appending gives EBADF, other file systems EXDEV or EINVAL, old
// kernels ENOSYS), as opposed to a failing disc or a full one.
static bool kernel_copy_does_not_apply(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF ||
         error == ETXTBSY || error == EPERM || error == EISDIR || error == ESPIPE;
}

namespace {

// How the kernel copies into the output: between two files, or from a
// file into a pipe or device (which cannot step back).
enum class kernel_copy { unknown, none, between_files, into_stream };

// Ends a piece the kernel copied into a pipe or device part way through a
// sector (`part` bytes of it): the rest of the sector comes from the file
// through a buffer, and the file is left at the sector's end. A file that
// shrank gives zeros here; the buffered copy after it finds the end and
// reports the file.
bool finish_sector_in_stream(int fd, int out_fd, uint32_t part) {
  char rest[kSectorSize] = {};
  uint32_t wanted = kSectorSize - part;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  uint32_t have = 0;
  while (have < wanted) {
    ssize_t got = pread(fd, rest + have, wanted - have, at + off_t(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += uint32_t(got);
  }
  if (write_whole(out_fd, rest, wanted) != 0) return false;
  return lseek(fd, at + off_t(wanted), SEEK_SET) >= 0;
}

}  // namespace

// Whole sectors of a file copied inside the kernel: into a plain file by
// copy_file_range, into a pipe or device (standard output, /dev/null) by
// sendfile. The data never passes through this process. Returns the bytes
// copied (a multiple of the sector size); 0 when the fast way is not
// available here, and the caller copies the rest through the buffer.
uint64_t copy_whole_sectors_in_kernel(int fd, uint64_t size, std::FILE* out,
                                      const std::function<void(uint32_t sectors)>& progress) {
  static run_local<kernel_copy> how{kernel_copy::unknown};
  if (how == kernel_copy::none || settings.split_output || stage_failed()) return 0;
  int out_fd = fileno(out);
  if (how == kernel_copy::unknown) {
    struct stat status;
    if (fstat(out_fd, &status) != 0) {
      how = kernel_copy::none;
    } else {
      how = S_ISREG(status.st_mode) ? kernel_copy::between_files : kernel_copy::into_stream;
    }
    if (how == kernel_copy::none) return 0;
  }
  uint64_t whole = size / kSectorSize * kSectorSize;
  if (whole == 0) return 0;
  if (std::fflush(out) != 0) {
    fail_stage(errno_fault("cannot fwrite %d*%d\n", int(kSectorSize), 1));
    return 0;
  }
  bool into_stream = how == kernel_copy::into_stream;
  uint64_t done = 0;
  while (done < whole) {
    uint32_t piece = uint32_t(std::min<uint64_t>(whole - done, kKernelCopyPiece));
    ssize_t n = into_stream ? sendfile(out_fd, fd, nullptr, piece) : copy_file_range(fd, nullptr, out_fd, nullptr, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && make_source_blocking(fd)) continue;
    if (n < 0 && kernel_copy_does_not_apply(errno)) {
      // What is copied so far stands (whole sectors); the buffered copy
      // goes on from there, for this file and every later one.
      how = kernel_copy::none;
      return done;
    }
    if (n < 0) {
      fail_stage(errno_fault("cannot fwrite %d*%d\n", int(kSectorSize), int(piece / kSectorSize)));
      return done;
    }
    if (n == 0) break;  // the file shrank: the buffered copy reports it
    uint32_t copied = uint32_t(n) / kSectorSize * kSectorSize;
    if (copied != uint32_t(n) && into_stream) {
      // A pipe cannot step back: the sector is finished from the file.
      if (!finish_sector_in_stream(fd, out_fd, uint32_t(n) - copied)) {
        fail_stage(errno_fault("cannot fwrite %d*%d\n", int(kSectorSize), 1));
        return done;
      }
      copied += kSectorSize;
    } else if (copied != uint32_t(n)) {
      // Keep the image in whole sectors: step back to the sector boundary so
      // the buffered copy goes on from there.
      if (lseek(fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0 ||
          lseek(out_fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0) {
        fail_stage(errno_fault("cannot read from '%s'\n", "image"));
        return done;
      }
    }
    done += copied;
    sectors_written += copied / kSectorSize;
    progress(copied / kSectorSize);
    if (copied == 0) break;
  }
  return done;
}

layout_stage initial_pad_stage() {
  layout_stage stage;
  stage.name = "Initial Padbock";
  stage.size_step = [](uint32_t) { next_sector = session_base + 16; };
  // What the system-area stages before it left of the 16 sectors. Stages
  // that took more are caught by the check after this stage (a reservation
  // below zero), never hidden.
  stage.write_step = [](std::FILE* out) {
    int64_t missing = int64_t(session_base) + 16 - int64_t(sectors_written);
    if (missing > 0) write_zero_sectors(uint32_t(missing), out);
  };
  return stage;
}

layout_stage ending_pad_stage() {
  layout_stage stage;
  stage.name = "Ending pad block";
  stage.size_step = [](uint32_t start) {
    next_sector = start % 16 == 0 ? start + 16 : start + 32 - start % 16;
  };
  stage.write_step = [](std::FILE* out) {
    write_zero_sectors(sectors_written % 16 == 0 ? 16 : 32 - sectors_written % 16, out);
  };
  return stage;
}

bool check_stored_bytes(const char* stage, const storing_sink& sink, uint64_t counted) {
  if (sink.wanted() == counted) return true;
  fail_stage(fault_text("Stage '%s' counted %llu byte(s) for a directory but stored %llu.\n", stage,
                        (unsigned long long)counted, (unsigned long long)sink.wanted()));
  return false;
}
