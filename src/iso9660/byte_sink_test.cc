#include "iso9660/byte_sink.h"

#include <gtest/gtest.h>

#include <vector>

#include "iso9660/bytes.h"
#include "iso9660/path_table.h"
#include "iso9660/record_placement.h"

namespace {

// A record goes where both forms of the sink put it: it never reaches the
// end of its sector. One of exactly the bytes left moves on; one byte fewer
// stays.
TEST(RecordPlacement, CountingAndStoringAgreeAtTheSectorEnd) {
  struct {
    uint32_t used, length, offset;
  } cases[] = {{0, 34, 0},       {2013, 34, 2013}, {2014, 34, 2048},         {2047, 34, 2048},
               {2048, 34, 2048}, {4000, 200, 4096}, {2048 + 1847, 200, 2048 + 1847}, {1793, 255, 2048}};
  for (auto c : cases) {
    std::vector<uint8_t> record(c.length, 0xAB);
    counting_sink counted;
    storing_sink stored;
    counted.reserve(c.used);
    stored.reserve(c.used);
    EXPECT_EQ(put_directory_record(counted, record.data(), c.length), c.offset) << c.used << "+" << c.length;
    EXPECT_EQ(put_directory_record(stored, record.data(), c.length), c.offset) << c.used << "+" << c.length;
    EXPECT_EQ(counted.position(), c.offset + c.length);
    ASSERT_EQ(stored.position(), c.offset + c.length);
    ASSERT_EQ(stored.bytes().size(), size_t(stored.position()));
    for (uint32_t i = c.used; i < c.offset; i++) ASSERT_EQ(stored.bytes()[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(stored.bytes().begin() + c.offset, stored.bytes().end()), record);
  }
}

// Continuation parts follow the same rule and start at even offsets; a part
// is reserved first and filled once its own continuation entry is set.
TEST(RecordPlacement, ContinuationPartsAreReservedThenFilled) {
  struct {
    uint32_t used, length, offset, end;
  } cases[] = {{0, 27, 0, 28}, {28, 2020, 2048, 4068}, {28, 2019, 28, 2048}, {30, 2018, 2048, 4066}, {2048, 2048, 2048, 4096}};
  for (auto c : cases) {
    counting_sink counted;
    storing_sink stored;
    counted.reserve(c.used);
    stored.reserve(c.used);
    EXPECT_EQ(reserve_continuation_part(counted, c.length), c.offset) << c.used << "+" << c.length;
    EXPECT_EQ(reserve_continuation_part(stored, c.length), c.offset) << c.used << "+" << c.length;
    EXPECT_EQ(counted.position(), c.end);
    EXPECT_EQ(stored.position(), c.end);
    std::vector<uint8_t> part(c.length, 0x5A);
    stored.fill(c.offset, part.data(), c.length);
    EXPECT_EQ(std::vector<uint8_t>(stored.bytes().begin() + c.offset, stored.bytes().begin() + c.offset + c.length),
              part);
    if (c.end > c.offset + c.length) {
      EXPECT_EQ(stored.bytes()[c.offset + c.length], 0);
    }
  }
}

TEST(ByteSink, FillNeverReachesPastWhatWasReserved) {
  storing_sink stored;
  stored.reserve(4);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  stored.fill(2, bytes, 8);
  EXPECT_EQ(stored.bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
  stored.align(2048);
  EXPECT_EQ(stored.position(), 2048u);
  stored.align(2048);
  EXPECT_EQ(stored.position(), 2048u);
}

// One record with an odd identifier (pad byte) and the root's: the counted
// size is the stored size, each number in its table's byte order.
TEST(PathTablePair, CountedAsStoredInBothByteOrders) {
  path_table_pair counted, stored(true);
  const uint8_t name[3] = {'A', 'B', 'C'};
  for (path_table_pair* tables : {&counted, &stored}) {
    EXPECT_EQ(tables->append(0x11223344, 1, nullptr, 1), 10u);
    EXPECT_EQ(tables->append(0x01020304, 0x0506, name, 3), 12u);
  }
  EXPECT_EQ(counted.position(), 22u);
  EXPECT_EQ(stored.position(), 22u);
  EXPECT_TRUE(counted.l_table().empty());
  const uint8_t l[22] = {1, 0, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 3, 0, 4, 3, 2, 1, 6, 5, 'A', 'B', 'C', 0};
  const uint8_t m[22] = {1, 0, 0x11, 0x22, 0x33, 0x44, 0, 1, 0, 0, 3, 0, 1, 2, 3, 4, 5, 6, 'A', 'B', 'C', 0};
  EXPECT_EQ(stored.l_table(), std::vector<uint8_t>(l, l + 22));
  EXPECT_EQ(stored.m_table(), std::vector<uint8_t>(m, m + 22));
  stored.pad_to(2048);
  EXPECT_EQ(stored.l_table().size(), 2048u);
  EXPECT_EQ(stored.m_table().size(), 2048u);
}

}  // namespace
