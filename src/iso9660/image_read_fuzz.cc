// Fuzz target: the image decoders on arbitrary bytes. The input is read as
// an image (descriptors, then the directory tree from each primary or
// supplementary root, with every record's System Use area), and as a lone
// directory record and System Use area, with continuation entries pointing
// anywhere in the input.
#include <cstdint>
#include <vector>

#include "iso9660/image_read.h"

namespace {

// Each input reads at most `budget` records and `byte_budget` bytes of
// directories: a tree whose directories all point at the whole input would
// otherwise cost thousands of reads of the same bytes per input.
void walk_tree(sector_source& source, const decoded_record& dir, int depth, uint32_t& budget, uint64_t& byte_budget) {
  if (depth > 8 || budget == 0 || byte_budget < dir.data_length) return;
  byte_budget -= dir.data_length;
  auto records = read_directory(source, dir.extent, dir.data_length, 1u << 20);
  if (!records) return;
  for (const decoded_record& record : records.value()) {
    if (budget == 0) return;
    budget--;
    (void)read_susp_area(source, record.system_use.data(), uint32_t(record.system_use.size()));
    if (record.is_directory() && !record.is_dot() && !record.is_dotdot()) walk_tree(source, record, depth + 1, budget, byte_budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 20)) return 0;
  memory_view_sector_source source(data, size);
  (void)decode_directory_record(data, uint32_t(size < 255 ? size : 255));
  (void)read_susp_area(source, data, uint32_t(size < 4096 ? size : 4096), 0, 8);
  auto descriptors = read_volume_descriptors(source, 0);
  if (!descriptors) return 0;
  uint32_t budget = 2000;
  uint64_t byte_budget = 1u << 20;
  for (const decoded_descriptor& d : descriptors.value()) {
    if (d.type == 1 || d.type == 2) walk_tree(source, d.root, 0, budget, byte_budget);
  }
  return 0;
}
