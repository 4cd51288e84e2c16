#include "tree/dir_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iso9660/bytes.h"
#include "iso9660/susp_layout.h"
#include "tree/finish.h"
#include "tree/test_support.h"

namespace {

// Directories whose Rock Ridge areas go on in continuation parts, built by
// hand: a record part that is one CE, then the part it points at (a part may
// end in the CE of the next one).
class DirRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    dir = new image_dir;
  }
  void TearDown() override {
    while (dir->entries != nullptr) {
      image_entry* next = dir->entries->next;
      delete dir->entries;
      dir->entries = next;
    }
    delete dir;
  }
  // Padding entries ("PD") over n bytes, so that the area walks entry by entry.
  static void padding(uint8_t* p, uint32_t n) {
    while (n > 0) {
      uint32_t length = n > 254 ? 200 : n;
      p[0] = 'P';
      p[1] = 'D';
      p[susp::kLength] = uint8_t(length);
      p += length;
      n -= length;
    }
  }
  // Appends an entry named `name` whose record part is one CE, followed by
  // parts of the given lengths, each but the last ending in the CE of the next.
  image_entry* add(const char* name, std::vector<uint32_t> parts) {
    auto* e = new image_entry;
    uint32_t n = uint32_t(std::strlen(name));
    std::memcpy(e->iso_record + dr::kName, name, n);
    e->iso_record[dr::kNameLength] = uint8_t(n);
    uint32_t size = susp::ce::kLength;
    for (uint32_t part : parts) size += part;
    e->rr_area = std::make_unique<uint8_t[]>(size);
    uint8_t* p = e->rr_area.get();
    for (size_t i = 0; i < parts.size(); i++) {
      p[0] = 'C';
      p[1] = 'E';
      p[susp::kLength] = susp::ce::kLength;
      put_both32(p + susp::ce::kContinuationLength, parts[i]);
      p += susp::ce::kLength;
      bool last = i + 1 == parts.size();
      padding(p, last ? parts[i] : parts[i] - susp::ce::kLength);
      p += last ? parts[i] : parts[i] - susp::ce::kLength;
    }
    e->rr_area_size = size;
    e->rr_record_size = susp::ce::kLength;
    e->iso_record[dr::kLength] = uint8_t(record_length(int(n), susp::ce::kLength));
    image_entry** tail = &dir->entries;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = e;
    return e;
  }
  image_dir* dir = nullptr;
};

// The write step stores exactly what the size step counted, records and
// continuation area; a part that would reach the end of its sector starts
// the next one, and each CE points at its part by sector and offset, also
// beyond 4 GiB into the image.
TEST_F(DirRecordsTest, WriteStepStoresWhatTheSizeStepCounted) {
  image_entry* a = add("A", {1500});
  image_entry* b = add("B", {600});  // 1500 + 600 passes the sector's end
  image_entry* c = add("C", {100, 51});
  size_directory(dir);
  EXPECT_EQ(dir->dir_size, 3u * 62);  // 33 + 1 and 28 bytes each
  EXPECT_EQ(dir->continuation_bytes, 2048u + 600 + 100 + 52);
  const uint32_t first = 3000000;  // sector 3000000 starts beyond 4 GiB
  storing_sink records, continuation;
  put_directory(dir, records, continuation, first);
  EXPECT_EQ(records.position(), dir->dir_size);
  EXPECT_EQ(continuation.position(), dir->continuation_bytes);
  struct {
    const image_entry* entry;
    uint32_t ce_at, sector, offset;
  } pointers[] = {{a, 0, first, 0},
                  {b, 0, first + 1, 0},
                  {c, 0, first + 1, 600},
                  {c, 28 + 100 - 28, first + 1, 700}};
  for (auto p : pointers) {
    const uint8_t* ce = p.entry->rr_area.get() + p.ce_at;
    EXPECT_EQ(get_le32(ce + susp::ce::kExtent), p.sector);
    EXPECT_EQ(get_be32(ce + susp::ce::kExtent + 4), p.sector);
    EXPECT_EQ(get_le32(ce + susp::ce::kOffset), p.offset);
  }
  // The record part of B carries its CE as set; C's second CE went with its first part.
  EXPECT_EQ(std::memcmp(records.bytes().data() + 62 + 34, b->rr_area.get(), susp::ce::kLength), 0);
  EXPECT_EQ(std::memcmp(continuation.bytes().data() + 2048 + 600, c->rr_area.get() + 28, 100), 0);
  EXPECT_EQ(get_le32(continuation.bytes().data() + 2048 + 600 + 100 - 28 + susp::ce::kOffset), 700u);
  EXPECT_EQ(continuation.bytes()[2048 + 700 + 51], 0);  // the pad byte after the odd part
}

}  // namespace
