#include "writer/layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diag/diag.h"
#include "settings/settings.h"

namespace {

// Size of one split-output piece before the next one is opened.
constexpr long kSplitPieceBytes = 1073741824;
run_local<int> split_index;
// Largest piece handed to the kernel at once when it copies the data itself.
constexpr uint32_t kKernelCopyPiece = 1u << 20;

void open_split_piece(std::FILE*& stream) {
  char name[4200];
  std::snprintf(name, sizeof name, "%s_%02d", settings.output.c_str(), split_index.get());
  split_index++;
  if (std::freopen(name, "wb", stream) == nullptr) fatal_errno("Cannot open '%s'.\n", name);
}

}  // namespace

std::vector<chained_stage>& layout_chain() { return the_run.chain; }

void add_stage(stage_place place, const layout_stage& stage) { the_run.added.push_back({stage, place, 0}); }

void set_end_stage(std::optional<layout_stage> stage) { the_run.end_stage = std::move(stage); }

void run_sizing_and_generating() {
  std::vector<chained_stage>& chain = the_run.chain;
  chain.clear();
  for (const chained_stage& stage : the_run.added) {
    if (stage.place < stage_place::end) chain.push_back(stage);
  }
  std::stable_sort(chain.begin(), chain.end(),
                   [](const chained_stage& a, const chained_stage& b) { return a.place < b.place; });
  next_sector = session_base;
  for (auto& stage : chain) {
    if (stage.stage.size_step) stage.stage.size_step(next_sector);
    stage.end_sector = next_sector;
  }
  for (auto& stage : chain) {
    if (!stage.stage.generate_step) continue;
    uint32_t before = next_sector;
    stage.stage.generate_step();
    stage.end_sector += next_sector - before;
  }
}

namespace {

void append_sized(const layout_stage& stage, stage_place place) {
  the_run.chain.push_back({stage, place, 0});
  chained_stage& added = the_run.chain.back();
  if (added.stage.size_step) added.stage.size_step(next_sector);
  added.end_sector = next_sector;
}

}  // namespace

void register_end_stages() {
  if (the_run.end_stage) append_sized(*the_run.end_stage, stage_place::end);
  for (const chained_stage& stage : the_run.added) {
    if (stage.place == stage_place::tail) append_sized(stage.stage, stage_place::tail);
  }
}

void run_writing_pass() {
  for (auto& chained : layout_chain()) {
    const layout_stage& stage = chained.stage;
    uint32_t start = sectors_written;
    if (stage.write_step) {
      if (settings.verbosity > 1) diag_printf("Writing:   %-40sStart Block %u\n", stage.name.c_str(), start);
      stage.write_step(output_stream);
      if (settings.verbosity > 1) {
        diag_printf("Done with: %-40sBlock(s)    %d\n", stage.name.c_str(), int(sectors_written - start));
      }
    }
    if (sectors_written != chained.end_sector) {
      fatal_code(-1, "Stage '%s' reserved %lld sector(s) but wrote %lld.\n", stage.name.c_str(),
                 (long long)chained.end_sector - (long long)start, (long long)sectors_written - (long long)start);
    }
  }
}

void write_output(const void* buffer, size_t count, size_t item_size, std::FILE* stream) {
  if (settings.split_output) {
    if (split_index == 0) {
      std::remove(settings.output.c_str());
      open_split_piece(stream);
    } else if (std::ftell(stream) >= kSplitPieceBytes) {
      open_split_piece(stream);
    }
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    errno = 0;
    size_t written = std::fwrite(bytes, item_size, count, stream);
    if (written == 0) {
      if (errno == 0) errno = EIO;
      fatal_errno("cannot fwrite %d*%d\n", int(item_size), int(count));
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

// Whole sectors of a file copied inside the kernel when the image is a plain
// file: the data never passes through this process. Returns the bytes
// copied (a multiple of the sector size); 0 when the fast way is not
// available here, and the caller copies the rest through the buffer.
uint64_t copy_whole_sectors_in_kernel(int fd, uint64_t size, std::FILE* out,
                                      const std::function<void(uint32_t sectors)>& progress) {
  static run_local<int> usable{-1};  // -1 unknown, 0 no, 1 yes
  if (usable == 0 || settings.split_output) return 0;
  int out_fd = fileno(out);
  if (usable < 0) {
    struct stat status;
    usable = fstat(out_fd, &status) == 0 && S_ISREG(status.st_mode) ? 1 : 0;
    if (usable == 0) return 0;
  }
  uint64_t whole = size / kSectorSize * kSectorSize;
  if (whole == 0) return 0;
  if (std::fflush(out) != 0) fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), 1);
  uint64_t done = 0;
  while (done < whole) {
    uint32_t piece = uint32_t(std::min<uint64_t>(whole - done, kKernelCopyPiece));
    ssize_t n = copy_file_range(fd, nullptr, out_fd, nullptr, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && kernel_copy_does_not_apply(errno)) {
      // What is copied so far stands (whole sectors); the buffered copy
      // goes on from there, for this file and every later one.
      usable = 0;
      return done;
    }
    if (n < 0) fatal_errno("cannot fwrite %d*%d\n", int(kSectorSize), int(piece / kSectorSize));
    if (n == 0) break;  // the file shrank: the buffered copy reports it
    uint32_t copied = uint32_t(n) / kSectorSize * kSectorSize;
    if (copied != uint32_t(n)) {
      // Keep the image in whole sectors: step back to the sector boundary so
      // the buffered copy goes on from there.
      if (lseek(fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0 ||
          lseek(out_fd, -off_t(uint32_t(n) - copied), SEEK_CUR) < 0) {
        fatal_errno("cannot read from '%s'\n", "image");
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

void check_stored_bytes(const char* stage, const storing_sink& sink, uint64_t counted) {
  if (sink.wanted() == counted) return;
  fatal_code(-1, "Stage '%s' counted %llu byte(s) for a directory but stored %llu.\n", stage,
             (unsigned long long)counted, (unsigned long long)sink.wanted());
}
