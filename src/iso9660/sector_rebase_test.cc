#include "iso9660/sector_rebase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "iso9660/path_table.h"
#include "iso9660/susp_layout.h"

namespace {

// The view starts at sector 16; the directories at 100..104 have their copy at 40.
const sector_rebase kMap(16, {{100, 5, 40}});

TEST(SectorRebase, MovedRegionsGoToTheirCopyAndEverythingCountsFromTheBase) {
  struct {
    uint32_t sector, expected;
  } cases[] = {{100, 24}, {104, 28}, {105, 89}, {99, 83}, {16, 0}, {500, 484}, {10, 0}, {0, 0}};
  for (auto c : cases) EXPECT_EQ(kMap(c.sector), c.expected) << c.sector;
}

std::vector<uint8_t> entry(const char sig[2], uint32_t length) {
  std::vector<uint8_t> e(length, 0);
  e[0] = uint8_t(sig[0]);
  e[1] = uint8_t(sig[1]);
  e[susp::kLength] = uint8_t(length);
  e[susp::kVersion] = 1;
  return e;
}
std::vector<uint8_t> ce(uint32_t extent, uint32_t offset, uint32_t length) {
  auto e = entry("CE", susp::ce::kLength);
  put_both32(e.data() + susp::ce::kExtent, extent);
  put_both32(e.data() + susp::ce::kOffset, offset);
  put_both32(e.data() + susp::ce::kContinuationLength, length);
  return e;
}
std::vector<uint8_t> link(const char sig[2], uint32_t extent) {
  auto e = entry(sig, rrip::cl::kLength);
  put_both32(e.data() + rrip::cl::kExtent, extent);
  return e;
}
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// One record with a one-byte name and the given System Use bytes.
std::vector<uint8_t> record(uint32_t extent, uint8_t name, const std::vector<uint8_t>& su) {
  uint32_t start = dr::system_use_start(1);
  std::vector<uint8_t> r(start + su.size(), 0);
  r[dr::kLength] = uint8_t(r.size());
  put_both32(r.data() + dr::kExtent, extent);
  r[dr::kNameLength] = 1;
  r[dr::kName] = name;
  if (!su.empty()) std::memcpy(r.data() + start, su.data(), su.size());
  return r;
}

uint32_t extent_at(const std::vector<uint8_t>& bytes, size_t at) {
  EXPECT_EQ(get_le32(bytes.data() + at), get_be32(bytes.data() + at + 4)) << at;
  return get_le32(bytes.data() + at);
}

// A directory at sector 100: two sectors of records (a file at 500, a
// relocated directory's placeholder with CL, "." with a CE into its own
// continuation area and one to the extension record elsewhere), then the
// continuation area at 102 whose first part leads to a second one.
TEST(SectorRebase, DirectoryRecordsAndTheirSystemUseAreas) {
  std::vector<uint8_t> dot = record(100, 0, concat({ce(102, 0, 40), ce(300, 0, 2048)}));
  std::vector<uint8_t> file = record(500, 'A', {});
  std::vector<uint8_t> moved = record(600, 'B', link("CL", 103));
  std::vector<uint8_t> parent = record(104, 1, {});
  std::vector<uint8_t> bytes(3 * 2048, 0);
  size_t at = 0;
  for (const auto* r : {&dot, &file, &moved}) {
    std::memcpy(bytes.data() + at, r->data(), r->size());
    at += r->size();
  }
  size_t second = 2048;  // a record in the next sector, after the padding
  std::memcpy(bytes.data() + second, parent.data(), parent.size());
  // Continuation: part 1 (PL, then CE to part 2 at offset 100), part 2 (CL).
  std::vector<uint8_t> part1 = concat({link("PL", 101), ce(102, 100, 12)});
  std::vector<uint8_t> part2 = link("CL", 104);
  std::memcpy(bytes.data() + 4096, part1.data(), part1.size());
  std::memcpy(bytes.data() + 4096 + 100, part2.data(), part2.size());
  std::vector<uint8_t> before = bytes;

  rebase_directory(bytes, 2 * 2048, 100, kMap);

  uint32_t su = dr::system_use_start(1);
  struct {
    size_t at;
    uint32_t expected;
  } fields[] = {
      {dr::kExtent, 24},                                        // "." itself
      {su + susp::ce::kExtent, 26},                             // its continuation area
      {su + susp::ce::kLength + susp::ce::kExtent, 284},        // the extension record
      {dot.size() + dr::kExtent, 484},                          // the file's data
      {dot.size() + file.size() + dr::kExtent, 584},            // the placeholder
      {dot.size() + file.size() + su + rrip::cl::kExtent, 27},  // its CL
      {second + dr::kExtent, 28},                               // the record after the padding
      {4096 + rrip::pl::kExtent, 25},                           // PL in part 1
      {4096 + rrip::pl::kLength + susp::ce::kExtent, 26},       // CE to part 2
      {4096 + 100 + rrip::cl::kExtent, 28},                     // CL in part 2
  };
  for (auto f : fields) EXPECT_EQ(extent_at(bytes, f.at), f.expected) << f.at;
  // Nothing else changed.
  for (auto f : fields) {
    std::memcpy(bytes.data() + f.at, before.data() + f.at, 8);
  }
  EXPECT_EQ(bytes, before);
}

TEST(SectorRebase, PathTablesInBothByteOrders) {
  for (bool big : {false, true}) {
    path_table_pair tables(true);
    tables.append(100, 1, nullptr, 1);
    const uint8_t name[] = {'D', 'I', 'R'};
    tables.append(103, 1, name, 3);
    tables.append(700, 2, name, 2);
    uint32_t used = tables.position();
    tables.pad_to(2048);
    std::vector<uint8_t> table = big ? tables.m_table() : tables.l_table();
    std::vector<uint8_t> before = table;
    rebase_path_table(table, used, big, kMap);
    auto get = [&](size_t at) { return big ? get_be32(table.data() + at) : get_le32(table.data() + at); };
    uint32_t second = path_table_record_length(1), third = second + path_table_record_length(3);
    EXPECT_EQ(get(pt::kExtent), 24u);
    EXPECT_EQ(get(second + pt::kExtent), 27u);
    EXPECT_EQ(get(third + pt::kExtent), 684u);
    for (uint32_t at : {0u, second, third})
      std::memcpy(table.data() + at + pt::kExtent, before.data() + at + pt::kExtent, 4);
    EXPECT_EQ(table, before) << big;
  }
}

}  // namespace
