#include "tree/dir_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iso9660/bytes.h"
#include "iso9660/record_placement.h"
#include "iso9660/susp_walk.h"
#include "tree/multi_extent.h"
#include "tree/tree.h"

namespace {

// One record: the fixed part and the identifier, a pad byte to even length,
// the Rock Ridge record part and a pad byte, as many bytes as its length
// field says (finish_directory set the field from the same parts). The size
// step needs only that length. A file's record of several pieces names the
// piece; "." and ".." (no entry) are one record.
void put_record(byte_sink& sink, const record_parts& parts, const image_entry* entry, uint32_t piece) {
  uint32_t length = parts.iso_record[dr::kLength];
  if (!sink.storing()) {
    put_directory_record(sink, nullptr, length);
    return;
  }
  uint8_t record[256];
  std::memset(record, 0, length);
  uint32_t n = std::min<uint32_t>(parts.iso_record[dr::kNameLength], dr::kMaxName);
  std::memcpy(record, parts.iso_record, dr::kFixedSize + n);
  if (entry != nullptr) multi_extent::set_piece(record, entry, piece);
  uint32_t at = dr::kFixedSize + n;
  at += at & 1;
  if (parts.rr_record_size != 0 && at < length) {
    std::memcpy(record + at, parts.rr_area.get(), std::min(parts.rr_record_size, length - at));
  }
  put_directory_record(sink, record, length);
}

// Places the continuation parts of one entry. A part may itself hold the CE
// of the next part, so every CE is set in the area first and the parts are
// filled afterwards.
void put_continuations(byte_sink& sink, record_parts* entry, uint32_t first_sector) {
  struct part_copy {
    uint32_t from, to, length;
  };
  std::vector<part_copy> copies;
  uint8_t* area = entry->rr_area.get();
  uint32_t size = entry->rr_area_size;
  walk_susp_area(area, size, [&](uint8_t* susp, uint32_t length, uint32_t position) {
    if (!susp_is(susp, "CE") || length < uint32_t(susp::ce::kLength)) return true;
    // A part is what follows its CE in the area, never more.
    uint32_t part = std::min(get_le32(susp + susp::ce::kContinuationLength), size - position - length);
    uint32_t at = reserve_continuation_part(sink, part);
    if (sink.storing()) {
      put_both32(susp + susp::ce::kExtent, first_sector + at / placement::kSectorBytes);
      put_both32(susp + susp::ce::kOffset, at % placement::kSectorBytes);
    }
    copies.push_back({position + length, at, part});
    return true;
  });
  for (const part_copy& c : copies) sink.fill(c.to, area + c.from, c.length);
}

// A "." or ".." record with its continuation parts.
void put_dot(record_parts& dot, byte_sink& records, byte_sink& continuation, uint32_t continuation_sector) {
  if (dot.entry_flags & EF_HIDE_ISO) return;
  if (dot.rr_record_size != dot.rr_area_size) put_continuations(continuation, &dot, continuation_sector);
  put_record(records, dot, nullptr, 0);
}

}  // namespace

void put_directory(image_dir* dir, byte_sink& records, byte_sink& continuation, uint32_t continuation_sector) {
  put_dot(dot_of(*dir), records, continuation, continuation_sector);
  put_dot(dir->dotdot, records, continuation, continuation_sector);
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_ISO) continue;
    // Before the records: the record part copies the CEs set here. The
    // records of the pieces of one file share one continuation area.
    if (entry->rr_record_size != entry->rr_area_size) put_continuations(continuation, entry, continuation_sector);
    for (uint32_t piece = 0; piece < multi_extent::record_count(entry); piece++) put_record(records, *entry, entry, piece);
  }
}

void size_directory(image_dir* dir) {
  counting_sink records, continuation;
  put_directory(dir, records, continuation, 0);
  dir->dir_size = records.position();
  dir->continuation_bytes = continuation.position();
}
