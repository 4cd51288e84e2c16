// Fuzz target: reading a previous session of arbitrary bytes. The input (its
// last sector read with zeros after its end) is the old image; its descriptor
// is searched from sector 0, and every directory is read, named and its Rock
// Ridge areas walked as the merge does, each directory once (an odd input
// length reads it as with -no-rr).
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "multi/old_reader.h"
#include "iso9660/bytes.h"

namespace {

void walk(sector_source& source, const uint8_t* dir_record, const old_read_options& options,
          std::unordered_set<uint32_t>& seen, int depth) {
  if (depth > 64 || !seen.insert(get_le32(dir_record + dr::kExtent)).second) return;
  std::vector<old_record> records;
  if (!read_old_records(source, dir_record, options, records).ok()) return;
  struct stat status = {};
  status.st_mode = S_IFREG | 0644;
  for (const old_record& record : records) {
    if (record.name.empty()) __builtin_trap();
    if (record.record[dr::kNameLength] > 37) __builtin_trap();
    bool same = false, same_type = false;
    old_rr_compare(source, record.area, status, &same, &same_type);
    old_rr_links(source, record.area, [](uint32_t) {}, [] {});
    if (record.is_dir() && record.name != "." && record.name != "..") {
      walk(source, record.record, options, seen, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Read in place: a copy of the input for each execution would cost more
  // than the reading itself.
  memory_view_sector_source source(data, size);
  uint8_t root[34];
  if (!old_session_root(source, 0, root).ok()) return 0;
  uint8_t first[kOldSectorSize];
  if (!source.read(get_le32(root + dr::kExtent), 1, first) && first[0] > 33 &&
      first[dr::kNameLength] + 33u <= first[0]) {
    const uint8_t* area;
    uint32_t length;
    bool xa;
    old_record_area(first, first[0], &area, &length, &xa);
    old_status status;
    old_rr_signatures(source, area, length, &status);
  }
  // The input's last bit chooses whether Rock Ridge areas are read.
  std::unordered_set<uint32_t> seen;
  old_read_options options;
  options.no_rr = (size & 1) != 0;
  walk(source, root, options, seen, 0);
  return 0;
}
