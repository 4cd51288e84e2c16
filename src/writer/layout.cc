#include "writer/layout.h"

#include <cerrno>
#include <cstring>

#include "diag/diag.h"
#include "driver/settings.h"
#include "udf/udf_stages.h"

uint32_t session_base = 0;
uint32_t next_sector = 0;
uint32_t sectors_written = 0;
std::FILE* output_stream = nullptr;

namespace {

// Size of one split-output piece before the next one is opened.
constexpr long kSplitPieceBytes = 1073741824;
int split_index = 0;

void open_split_piece(std::FILE*& stream) {
  char name[4200];
  std::snprintf(name, sizeof name, "%s_%02d", settings.output.c_str(), split_index);
  split_index++;
  if (std::freopen(name, "wb", stream) == nullptr) fatal_errno("Cannot open '%s'.\n", name);
}

}  // namespace

std::vector<layout_stage>& layout_chain() {
  static std::vector<layout_stage> chain;
  return chain;
}

void register_stage(const layout_stage& stage) { layout_chain().push_back(stage); }

void run_sizing_and_generating() {
  next_sector = session_base;
  for (auto& stage : layout_chain()) {
    if (stage.size_step) stage.size_step(next_sector);
  }
  for (auto& stage : layout_chain()) {
    if (stage.generate_step) stage.generate_step();
  }
}

void register_end_stages() {
  if (settings.udf) {
    register_stage(udf::end_stage(settings.pad));
    layout_chain().back().size_step(next_sector);
    return;
  }
  if (!settings.pad) return;
  register_stage(ending_pad_stage());
  layout_chain().back().size_step(next_sector);
}

void run_writing_pass() {
  for (auto& stage : layout_chain()) {
    if (!stage.write_step) continue;
    uint32_t start = sectors_written;
    if (settings.verbosity > 1) diag_printf("Writing:   %-40sStart Block %u\n", stage.name.c_str(), start);
    stage.write_step(output_stream);
    if (settings.verbosity > 1) {
      diag_printf("Done with: %-40sBlock(s)    %d\n", stage.name.c_str(), int(sectors_written - start));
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
  }
}

void write_zero_sectors(uint32_t n, std::FILE* out) {
  static const uint8_t zeros[16 * kSectorSize] = {};
  while (n > 0) {
    uint32_t chunk = n > 16 ? 16 : n;
    write_output(zeros, chunk, kSectorSize, out);
    sectors_written += chunk;
    n -= chunk;
  }
}

layout_stage initial_pad_stage() {
  layout_stage stage;
  stage.name = "Initial Padbock";
  stage.size_step = [](uint32_t) { next_sector = session_base + 16; };
  stage.write_step = [](std::FILE* out) {
    int64_t missing = int64_t(session_base) + 16 - int64_t(sectors_written);
    if (missing > 0) write_zero_sectors(uint32_t(missing), out);
    sectors_written = session_base + 16;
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
