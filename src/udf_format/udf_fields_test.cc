#include "udf_format/udf_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "names/charset.h"
#include "udf_format/udf_layout.h"

namespace {

using bytes = std::vector<int>;

bytes view(const uint8_t* p, size_t n) { return bytes(p, p + n); }

TEST(UdfCrcTest, KnownValues) {
  const uint8_t three[] = {0x70, 0x6A, 0x77};
  EXPECT_EQ(udf::crc16(three, 3), 0x3299);  // the worked example of the descriptor CRC
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(udf::crc16(digits, 9), 0x31C3);  // CRC-16 with polynomial 0x1021, start 0
  EXPECT_EQ(udf::crc16(digits, 0), 0);
}

TEST(UdfTagTest, FieldsChecksumAndCrc) {
  std::vector<uint8_t> d(40, 0);
  d[16] = 0x70;
  d[17] = 0x6A;
  d[18] = 0x77;
  d[4] = 0xAB;  // a stale checksum must not count
  d[19] = 0x55; // beyond the descriptor's length: outside the CRC
  udf::finish_tag(d.data(), 261, 19, 0x01020304);
  // identifier 261, version 2, checksum, 0, serial 0, CRC 0x3299, CRC length 3, location.
  EXPECT_EQ(view(d.data(), 16),
            (bytes{0x05, 0x01, 0x02, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x99, 0x32, 0x03, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

TEST(UdfTimestampTest, FromDirectoryRecordDates) {
  struct row {
    uint8_t date7[7];
    bytes expected;
  };
  const row rows[] = {
      // 2026-12-13 12:42:07, UTC+1 (4 units of 15 minutes = 60 = 0x3C)
      {{126, 12, 13, 12, 42, 7, 4}, {0x3C, 0x10, 0xEA, 0x07, 12, 13, 12, 42, 7, 0, 0, 0}},
      // 1970-01-01 00:00:00 UTC
      {{70, 1, 1, 0, 0, 0, 0}, {0x00, 0x10, 0xB2, 0x07, 1, 1, 0, 0, 0, 0, 0, 0}},
      // UTC-5: -300 minutes, 12 bits 0xED4
      {{99, 6, 30, 23, 59, 59, uint8_t(-20)}, {0xD4, 0x1E, 0xCF, 0x07, 6, 30, 23, 59, 59, 0, 0, 0}},
      // UTC+13 (52 units, 780 = 0x30C minutes); year 2155 (the last of the byte)
      {{255, 2, 28, 1, 2, 3, 52}, {0x0C, 0x13, 0x6B, 0x08, 2, 28, 1, 2, 3, 0, 0, 0}},
  };
  for (const row& r : rows) {
    uint8_t out[udf::timestamp::kSize + 1];
    std::fill(std::begin(out), std::end(out), 0xEE);
    out[9] = out[10] = out[11] = 0;
    udf::put_timestamp(out, r.date7);
    EXPECT_EQ(view(out, 12), r.expected) << int(r.date7[0]);
    EXPECT_EQ(out[12], 0xEE) << "written past the timestamp";
  }
}

TEST(UdfIdentifierTest, EntityIdentifiersAndCharspec) {
  uint8_t id[udf::regid::kSize] = {};
  udf::put_domain_id(id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 1)), "*OSTA UDF Compliant");
  EXPECT_EQ(view(id, 1), bytes{0});
  EXPECT_EQ(view(id + 24, 8), (bytes{0x02, 0x01, 3, 0, 0, 0, 0, 0}));
  uint8_t nsr[udf::regid::kSize] = {};
  udf::put_nsr_id(nsr);
  EXPECT_EQ(view(nsr, 8), (bytes{2, '+', 'N', 'S', 'R', '0', '2', 0}));
  uint8_t info[udf::regid::kSize] = {};
  udf::put_lv_info_id(info);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info + 1)), "*UDF LV Info");
  EXPECT_EQ(view(info + 24, 3), (bytes{0x02, 0x01, 0}));
  uint8_t impl[udf::regid::kSize] = {};
  udf::put_implementation_id(impl);
  EXPECT_EQ(view(impl, 10), (bytes{0, '*', 'q', 'u', 'o', 'r', 'v', 'e', 'l', 0}));
  EXPECT_EQ(view(impl + 24, 8), bytes(8, 0));
  uint8_t cs[udf::charspec::kSize] = {};
  udf::put_charspec(cs);
  EXPECT_EQ(cs[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cs + 1)), "OSTA Compressed Unicode");
}

class UdfStringTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings;
    register_builtin_charsets();
  }
  void TearDown() override { mutable_settings() = saved_; }
  settings_t saved_;
};

TEST_F(UdfStringTest, DStrings) {
  struct row {
    const char* text;
    const char* set;
    int width;
    bytes expected;  // the whole field
  };
  auto field = [](int width, bytes head, int used) {
    head.resize(size_t(width), 0);
    head[size_t(width - 1)] = used;
    return head;
  };
  const row rows[] = {
      {"CDROM", "iso8859-1", 32, field(32, {8, 'C', 'D', 'R', 'O', 'M'}, 6)},
      // Latin-1 e acute stays in the 8-bit form.
      {"Caf\xE9", "iso8859-1", 32, field(32, {8, 'C', 'a', 'f', 0xE9}, 5)},
      // A character above 255 (Cyrillic BE in iso8859-5) switches to 16 bits.
      {"A\xB1", "iso8859-5", 32, field(32, {16, 0x00, 'A', 0x04, 0x11}, 5)},
      // Characters Joliet forbids become "_".
      {"a*b:c", "iso8859-1", 32, field(32, {8, 'a', '_', 'b', '_', 'c'}, 6)},
      // 8-bit form: at most width - 2 characters.
      {"ABCDEFGHIJKL", "iso8859-1", 8, field(8, {8, 'A', 'B', 'C', 'D', 'E', 'F'}, 7)},
      // 16-bit form: at most width - 2 bytes, an even number.
      {"\xB1\xB2\xB3\xB4", "iso8859-5", 8, field(8, {16, 0x04, 0x11, 0x04, 0x12, 0x04, 0x13}, 7)},
      {"\xB1\xB2\xB3\xB4", "iso8859-5", 9, field(9, {16, 0x04, 0x11, 0x04, 0x12, 0x04, 0x13}, 7)},
      // UTF-8: one character per sequence, not per byte, and no NUL padding.
      {"\xC3\xA9", "utf-8", 32, field(32, {8, 0xE9}, 2)},
      {"x\xF0\x9F\x98\x80", "utf-8", 32, field(32, {8, 'x', '_'}, 3)},  // beyond U+FFFF: "_"
      {"\xCE\xA9\xCE\xBC", "utf-8", 32, field(32, {16, 0x03, 0xA9, 0x03, 0xBC}, 5)},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "utf-8", 32,
       field(32, {16, 0x65, 0xE5, 0x67, 0x2C, 0x8A, 0x9E, 0, '.', 0, 't', 0, 'x', 0, 't'}, 15)},
      // Cuts fall on whole characters in both forms.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "utf-8", 8,
       field(8, {8, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9}, 7)},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5", "utf-8", 9,
       field(9, {16, 0x65, 0xE5, 0x67, 0x2C, 0x8A, 0x9E}, 7)},
  };
  mutable_settings().joliet_name_limit = 255;
  for (const row& r : rows) {
    std::vector<uint8_t> out(size_t(r.width) + 1, 0);
    out[size_t(r.width)] = 0xEE;
    udf::put_dstring(out.data(), r.width, r.text, find_charset(r.set), false);
    EXPECT_EQ(view(out.data(), size_t(r.width)), r.expected) << r.text;
    EXPECT_EQ(out[size_t(r.width)], 0xEE) << "written past the field";
  }
}

TEST_F(UdfStringTest, IdentifiersFitTheirLengthByte) {
  mutable_settings().joliet_name_limit = 255;
  const charset* latin1 = find_charset("iso8859-1");
  const charset* cyrillic = find_charset("iso8859-5");
  std::string narrow(255, 'x');
  std::string id = udf::cs0_identifier(narrow.c_str(), latin1, false);
  EXPECT_EQ(id.size(), 255u);
  EXPECT_EQ(id[0], 8);
  std::string wide(200, '\xB1');
  id = udf::cs0_identifier(wide.c_str(), cyrillic, false);
  EXPECT_EQ(id.size(), 1u + 254u);
  EXPECT_EQ(id[0], 16);
  // The Joliet name limit applies first.
  mutable_settings().joliet_name_limit = 64;
  EXPECT_EQ(udf::cs0_identifier(narrow.c_str(), latin1, false).size(), 65u);
  // GBK pairs are one character each.
  std::string gbk = "\xB0\xA1";
  id = udf::cs0_identifier(gbk.c_str(), latin1, true);
  EXPECT_EQ(view(reinterpret_cast<const uint8_t*>(id.data()), id.size()), (bytes{16, 0x55, 0x4A}));
}

}  // namespace
