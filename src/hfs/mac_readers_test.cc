// The readers over bytes in memory: the details of each layout that the
// layer's tests over files do not reach.
#include "hfs/mac_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "hfs/mac_test_support.h"

namespace {

using namespace mac_test;

// 2001-01-01 00:00:00 UTC.
constexpr time_t kUnixDate = 978307200;

TEST(MacDates, EpochsAndTheLocalOffset) {
  // from_mac_date subtracts the offset: stored local time 3600 seconds east of UTC is UTC
  // kUnixDate - 3600.
  EXPECT_EQ(from_mac_date(3061152000u, 0), kUnixDate);
  EXPECT_EQ(from_mac_date(3061152000u, 3600), kUnixDate - 3600);
  // 31622400 is 366 days of 86400 seconds, the leap year 2000, so it lands on 2001-01-01.
  EXPECT_EQ(from_y2k_date(31622400u, 0), kUnixDate);
  // 946684800 is 2000-01-01 in Unix time; 0xFFFFFFFF read as a signed -1 gives the second before
  // it.
  EXPECT_EQ(from_y2k_date(0xFFFFFFFFu, 0), 946684799);  // signed: one second before 2000
  // 3061152000 - 978307200 = 2082844800 seconds between 1904 and 1970, so Macintosh date 0 is that
  // many seconds before 1970.
  EXPECT_EQ(from_mac_date(0, 0), -2082844800);
}

TEST(AppleDouble, NameForms) {
  struct name_case {
    const char* label;
    bytes name;
    const char* hfs_name;
  };
  bytes pascal(32, 'x');
  // A first byte of 5 makes a Pascal string of the next five bytes.
  pascal[0] = 5;
  bytes pascal_long(32, 'y');
  pascal_long[0] = 0x1F;
  // The first byte is 'z', too large for a length, so the whole field is read as text and cut to
  // 31 characters.
  bytes not_pascal(32, 'z');  // 32 bytes, but the first is no length
  const name_case cases[] = {
      {"plain", text_bytes("Plain:name"), "Plain%name"},
      {"Pascal string in 32 bytes", pascal, "xxxxx"},
      {"Pascal string of 31", pascal_long, "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
      {"32 bytes of text", not_pascal, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {"longer than 64", bytes(100, 'w'), "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A version 2 AppleDouble file whose only entry, 3, holds the name.
    bytes file = apple_file(0x00051607, 0x00020000, {{3, c.name}});
    memory_source source(file.data(), file.size());
    mac_info info;
    ASSERT_TRUE(read_apple_double(source, MAC_ROW_DOUBLE, false, {}, info));
    EXPECT_EQ(info.hfs_name, c.hfs_name);
  }
}

TEST(AppleDouble, NetatalkSkipsTheHeaderCheckAndDatesInEntrySeven) {
  // The magic is not the one the checked rows accept and the version is 9.
  bytes file = apple_file(0x12345678, 0x00090000, {{7, dates(31622400u, 31622460u)}});
  memory_source source(file.data(), file.size());
  mac_info info;
  // The row that checks the header rejects this file; the Netatalk row reads the same bytes.
  EXPECT_FALSE(read_apple_double(source, MAC_ROW_DOUBLE, false, {}, info));
  ASSERT_TRUE(read_apple_double(source, MAC_ROW_NETATALK, false, {}, info));
  EXPECT_EQ(info.create_date, kUnixDate);  // entry 7 counts as version 2
  EXPECT_EQ(info.modify_date, kUnixDate + 60);
  // Other rows ignore entry 7.
  bytes checked = apple_file(0x00051607, 0x00010000, {{7, dates(1, 2)}});
  memory_source checked_source(checked.data(), checked.size());
  mac_info untouched;
  ASSERT_TRUE(read_apple_double(checked_source, MAC_ROW_OSX_DOUBLE, false, {}, untouched));
  EXPECT_EQ(untouched.create_date, 0);
}

TEST(AppleDouble, ShortEntriesAndVersionOneDates) {
  bytes short_finder = finder("TEXT", "ttxt", 0x0400);
  short_finder.resize(10);  // type, creator and half the flags
  bytes creation_only = {0xB6, 0x75, 0x79, 0x00};  // 3061152000: 2001-01-01 as a Macintosh date
  // Entry 8 holds only the creation date and entry 9 is cut short; the reader must accept entries
  // shorter than their full layout.
  bytes file = apple_file(0x00051607, 0x00010000, {{8, creation_only}, {9, short_finder}});
  memory_source source(file.data(), file.size());
  mac_info info;
  ASSERT_TRUE(read_apple_double(source, MAC_ROW_DOUBLE, false, {}, info));
  EXPECT_EQ(info.create_date, kUnixDate);  // a Macintosh date in version 1
  EXPECT_EQ(info.modify_date, 0);          // not given
  EXPECT_EQ(std::string(info.type, 4), "TEXT");
  EXPECT_EQ(info.finder_flags, 0x0400);  // the missing low byte reads as zero
}

TEST(AppleSingle, NeedsFinderInformationAndKeepsForks) {
  // Header 26 + 2 × 12 = 50 bytes, the Finder entry 32, so the data entry starts at 82 in an
  // 86-byte file: size - 4.
  bytes with = apple_file(0x00051600, 0x00010000, {{9, finder("TEXT", "ttxt", 0)}, {1, text_bytes("DATA")}});
  memory_source source(with.data(), with.size());
  mac_info info;
  ASSERT_TRUE(read_apple_single(source, {}, info));
  EXPECT_TRUE(info.data_fork.known);
  EXPECT_EQ(info.data_fork.length, 4u);
  EXPECT_EQ(info.data_fork.offset, with.size() - 4);
  EXPECT_TRUE(info.resource_fork.known);  // no entry 2: an empty resource fork
  EXPECT_EQ(info.resource_fork.length, 0u);
  bytes without = apple_file(0x00051600, 0x00010000, {{1, text_bytes("DATA")}});
  memory_source without_source(without.data(), without.size());
  // Without entry 9 the file is rejected even though it holds a data fork.
  EXPECT_FALSE(read_apple_single(without_source, {}, info));
  // The recogniser: the entry table must fit the 259 bytes it looks at.
  bytes many(26 + 12 * 20, 0);
  put32(many, 0, 0x00051600);
  put32(many, 4, 0x00020000);
  put16(many, 24, 20);
  EXPECT_FALSE(looks_like_apple_single(many.data(), 259, many.size()));
  put16(many, 24, 19);
  EXPECT_TRUE(looks_like_apple_single(many.data(), 259, many.size()));
  // 25 bytes stop short of the 26-byte header, so the entry count cannot be read.
  EXPECT_FALSE(looks_like_apple_single(many.data(), 25, many.size()));
}

TEST(MacBinary, Recogniser) {
  bytes good = macbinary("Name", "APPL", "MACS", 0, text_bytes("d"), text_bytes("r"));
  EXPECT_TRUE(looks_like_macbinary(good.data(), good.size(), good.size()));
  struct broken {
    const char* label;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte of an otherwise valid header, and each must be rejected.
  for (const broken& b : {broken{"old version byte", 0, 1}, broken{"zero byte 74", 74, 1},
                          broken{"zero byte 82", 82, 1}, broken{"name length 0", 1, 0},
                          broken{"name length 64", 1, 64}, broken{"zero in the name", 3, 0},
                          broken{"zero in the type", 66, 0}, broken{"zero in the creator", 72, 0}}) {
    SCOPED_TRACE(b.label);
    bytes bad = good;
    bad[b.at] = b.value;
    EXPECT_FALSE(looks_like_macbinary(bad.data(), bad.size(), bad.size()));
  }
  // 127 bytes is less than the 128-byte header.
  EXPECT_FALSE(looks_like_macbinary(good.data(), 127, good.size()));
}

TEST(EtherShare, UshareAndEtherShareHeaders) {
  bytes ether = ethershare(finder("PICT", "8BIM", 0x0001), 1234, 5678, text_bytes("rsrc"));
  memory_source source(ether.data(), ether.size());
  mac_info info;
  ASSERT_TRUE(read_ethershare(source, false, {}, info));
  EXPECT_EQ(info.create_date, 1234);  // taken as stored
  EXPECT_EQ(info.modify_date, 5678);
  // The resource fork begins right after the 512-byte header.
  EXPECT_EQ(info.resource_fork.offset, 512u);
  EXPECT_EQ(info.resource_fork.length, 4u);
  bytes header_only(512, 0);
  memory_source empty_fork(header_only.data(), header_only.size());
  // A bare header is accepted, with an empty fork at offset 512.
  ASSERT_TRUE(read_ethershare(empty_fork, false, {}, info));
  EXPECT_EQ(info.resource_fork.length, 0u);
  // A UShare header is recognised from 64 bytes on.
  bytes us = ushare(finder("GIFf", "ogle", 0), 42, {});
  // The first 64 bytes end with the Finder record, which lies at bytes 32 to 63.
  us.resize(64);
  memory_source ushare_source(us.data(), us.size());
  mac_info u;
  ASSERT_TRUE(read_ethershare(ushare_source, false, {}, u));
  EXPECT_EQ(std::string(u.type, 4), "GIFf");
  EXPECT_EQ(u.create_date, 42);
  us.resize(63);
  memory_source too_short(us.data(), us.size());
  EXPECT_FALSE(read_ethershare(too_short, false, {}, u));
}

TEST(Exchange, ClusterSmallerThanARecordPacksThemAll) {
  // A cluster size of 0 in the fixture adds no padding, so the two 92-byte records sit back to
  // back.
  bytes table = exchange_table({exchange_record("One", "ONE", "", finder("1111", "1111", 0)),
                                exchange_record("Two", "TWO", "TX", finder("2222", "2222", 0))},
                               0);
  // Zero, a size below 92 and a negative size must all read the records packed.
  for (long cluster : {0L, 50L, -1L}) {
    SCOPED_TRACE(cluster);
    memory_source source(table.data(), table.size());
    mac_dir_table read = read_exchange_table(source, cluster);
    mac_info info;
    // "two.tx" matches the short name TWO with the extension TX after folding case; "ONE" matches
    // a record with no extension, but "one." with a trailing dot does not.
    ASSERT_TRUE(apply_table_record(read, "two.tx", false, false, {}, info));
    EXPECT_EQ(info.hfs_name, "Two");
    EXPECT_TRUE(apply_table_record(read, "ONE", false, false, {}, info));
    EXPECT_FALSE(apply_table_record(read, "one.", false, false, {}, info));
  }
}

}  // namespace
