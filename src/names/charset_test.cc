/*
 * Checks the built-in character sets and the registry that holds them. It covers sampled table
 * values and mapped counts, the corrections to the published tables, the rules for control codes,
 * and that each set's reverse pages exactly invert its forward table. It also checks the
 * unregistered identity set, registration results and byte conversion between two sets. Every set
 * is fetched through builtin(), which registers the built-ins first; this works because repeated
 * registration changes nothing.
 */
#include "names/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registration order of the built-in sets.
const char* const kBuiltinNames[] = {
    "iso8859-1", "iso8859-2", "iso8859-3",  "iso8859-4",  "iso8859-5", "iso8859-6", "iso8859-7",
    "iso8859-8", "iso8859-9", "iso8859-14", "iso8859-15", "cp437",     "cp737",     "cp775",
    "cp850",     "cp852",     "cp855",      "cp857",      "cp860",     "cp861",     "cp862",
    "cp863",     "cp864",     "cp865",      "cp866",      "cp869",     "cp874",     "koi8-r",
    "cp10000",   "cp10006",   "cp10007",    "cp10029",    "cp10079",   "cp10081"};

// Registers the built-ins before each lookup so any test may run on its own. A missing set is
// reported by name and returned as null.
const charset* builtin(const char* name) {
  register_builtin_charsets();
  const charset* set = find_charset(name);
  EXPECT_NE(set, nullptr) << name;
  return set;
}

// One sampled set: its name, how many codes have a value, and the expected values at kSampleCodes
// in the same order. A 0 means the code is unmapped.
struct table_sample {
  const char* name;
  int mapped;  // codes with a value, code 0 included
  uint16_t values[10];
};

// Codes sampled in every set.
const uint8_t kSampleCodes[10] = {0x41, 0x80, 0x9D, 0xA4, 0xC7, 0xD5, 0xDB, 0xE0, 0xF0, 0xFF};

// Values of the published mappings (Unicode consortium tables as shipped in
// Python's codecs), with the corrections the program carries.
const table_sample kSamples[] = {
    {"iso8859-1", 224, {0x0041, 0x0000, 0x0000, 0x00A4, 0x00C7, 0x00D5, 0x00DB, 0x00E0, 0x00F0, 0x00FF}},
    {"iso8859-2", 224, {0x0041, 0x0000, 0x0000, 0x00A4, 0x00C7, 0x0150, 0x0170, 0x0155, 0x0111, 0x02D9}},
    {"iso8859-3", 217, {0x0041, 0x0000, 0x0000, 0x00A4, 0x00C7, 0x0120, 0x00DB, 0x00E0, 0x0000, 0x02D9}},
    {"iso8859-4", 224, {0x0041, 0x0000, 0x0000, 0x00A4, 0x012E, 0x00D5, 0x00DB, 0x0101, 0x0111, 0x02D9}},
    {"iso8859-5", 224, {0x0041, 0x0000, 0x0000, 0x0404, 0x0427, 0x0435, 0x043B, 0x0440, 0x2116, 0x045F}},
    {"iso8859-6", 179, {0x0041, 0x0000, 0x0000, 0x00A4, 0x0627, 0x0635, 0x0000, 0x0640, 0x0650, 0x0000}},
    {"iso8859-7", 218, {0x0041, 0x0000, 0x0000, 0x0000, 0x0397, 0x03A5, 0x03AB, 0x03B0, 0x03C0, 0x0000}},
    {"iso8859-8", 186, {0x0041, 0x0000, 0x0000, 0x00A4, 0x0000, 0x0000, 0x0000, 0x05D0, 0x05E0, 0x0000}},
    {"iso8859-9", 224, {0x0041, 0x0000, 0x0000, 0x00A4, 0x00C7, 0x00D5, 0x00DB, 0x00E0, 0x011F, 0x00FF}},
    {"iso8859-14", 224, {0x0041, 0x0000, 0x0000, 0x010A, 0x00C7, 0x00D5, 0x00DB, 0x00E0, 0x0175, 0x00FF}},
    {"iso8859-15", 224, {0x0041, 0x0000, 0x0000, 0x20AC, 0x00C7, 0x00D5, 0x00DB, 0x00E0, 0x00F0, 0x00FF}},
    {"cp437", 256, {0x0041, 0x00C7, 0x00A5, 0x00F1, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp737", 256, {0x0041, 0x0391, 0x03B6, 0x03BD, 0x255F, 0x2552, 0x2588, 0x03C9, 0x038F, 0x00A0}},
    {"cp775", 256, {0x0041, 0x0106, 0x00D8, 0x017C, 0x016A, 0x0161, 0x2588, 0x00D3, 0x00AD, 0x00A0}},
    {"cp850", 256, {0x0041, 0x00C7, 0x00D8, 0x00F1, 0x00C3, 0x0131, 0x2588, 0x00D3, 0x00AD, 0x00A0}},
    {"cp852", 256, {0x0041, 0x00C7, 0x0141, 0x0104, 0x0103, 0x0147, 0x2588, 0x00D3, 0x00AD, 0x00A0}},
    {"cp855", 256, {0x0041, 0x0452, 0x042E, 0x0446, 0x041A, 0x041D, 0x2588, 0x042F, 0x00AD, 0x00A0}},
    {"cp857", 253, {0x0041, 0x00C7, 0x00D8, 0x00F1, 0x00C3, 0x0000, 0x2588, 0x00D3, 0x00AD, 0x00A0}},
    {"cp860", 256, {0x0041, 0x00C7, 0x00D9, 0x00F1, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp861", 256, {0x0041, 0x00C7, 0x00D8, 0x00C1, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp862", 256, {0x0041, 0x05D0, 0x00A5, 0x00F1, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp863", 256, {0x0041, 0x00C7, 0x00D9, 0x00A8, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp864", 250, {0x0041, 0x00B0, 0xFEFB, 0x00A4, 0xFE8D, 0xFEBB, 0x00A6, 0x0640, 0xFE7D, 0x0000}},
    {"cp865", 256, {0x0041, 0x00C7, 0x00D8, 0x00F1, 0x255F, 0x2552, 0x2588, 0x03B1, 0x2261, 0x00A0}},
    {"cp866", 256, {0x0041, 0x0410, 0x042D, 0x0434, 0x255F, 0x2552, 0x2588, 0x0440, 0x0401, 0x00A0}},
    {"cp869", 247, {0x0041, 0x0000, 0x03AD, 0x0391, 0x03A1, 0x03A9, 0x2588, 0x03B6, 0x00AD, 0x00A0}},
    {"cp874", 224, {0x0041, 0x0000, 0x0000, 0x0E04, 0x0E27, 0x0E35, 0x0000, 0x0E40, 0x0E50, 0x0000}},
    {"koi8-r", 256, {0x0041, 0x2500, 0x00B2, 0x2553, 0x0433, 0x0443, 0x0448, 0x042E, 0x041F, 0x042A}},
    {"cp10000", 224, {0x0041, 0x00C4, 0x00F9, 0x00A7, 0x00AB, 0x2019, 0x20AC, 0x2021, 0xF8FF, 0x02C7}},
    {"cp10006", 224, {0x0041, 0x00C4, 0x00F9, 0x039B, 0x00AB, 0x2019, 0x03AD, 0x03CD, 0x03C0, 0xF8A0}},
    {"cp10007", 224, {0x0041, 0x0410, 0x042D, 0x00A7, 0x00AB, 0x2019, 0x045F, 0x0430, 0x0440, 0x20AC}},
    {"cp10029", 224, {0x0041, 0x00C4, 0x011A, 0x00A7, 0x00AB, 0x2019, 0x0158, 0x0157, 0x016B, 0x02C7}},
    {"cp10079", 224, {0x0041, 0x00C4, 0x00F9, 0x00A7, 0x00AB, 0x2019, 0x20AC, 0x00FD, 0xF8FF, 0x02C7}},
    {"cp10081", 224, {0x0041, 0x00C4, 0x00F9, 0x00A7, 0x00AB, 0x2019, 0x011F, 0x2021, 0xF8FF, 0x02C7}},
};

TEST(BuiltinCharsetTest, SampledCodesAndMappedCounts) {
  // There is one sample row per built-in name, so a set added to one list but not the other fails
  // here.
  ASSERT_EQ(std::size(kSamples), std::size(kBuiltinNames));
  for (const table_sample& sample : kSamples) {
    const charset* set = builtin(sample.name);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 10; i++) {
      EXPECT_EQ(set->to_unicode[kSampleCodes[i]], sample.values[i])
          << sample.name << " code " << int(kSampleCodes[i]);
    }
    // The count starts at 1 for code 0, which every set holds at value 0 yet counts as mapped.
    // Example: iso8859-1 gives 256 minus the 32 empty codes 0x80–0x9F, which is 224. cp10000 also
    // gives 224, because there codes 0x01–0x1F and 0x7F are the 32 empty ones.
    int mapped = 1;
    for (int code = 1; code < 256; code++) mapped += set->to_unicode[code] != 0;
    EXPECT_EQ(mapped, sample.mapped) << sample.name;
    EXPECT_EQ(set->to_unicode[0], 0) << sample.name;
    // '_' is the byte an unconvertible code becomes in ConvertByteTest, and every set keeps it at
    // U+005F.
    EXPECT_EQ(set->to_unicode[uint8_t('_')], 0x5F) << sample.name;
  }
}

// One code whose value differs from the published table. A value of 0 means the correction removes
// the code.
struct deviation {
  const char* name;
  uint8_t code;
  uint16_t value;
};

TEST(BuiltinCharsetTest, CorrectionsToThePublishedMappings) {
  const deviation cases[] = {
      {"iso8859-6", 0x30, 0x0660}, {"iso8859-6", 0x35, 0x0665}, {"iso8859-6", 0x39, 0x0669},
      {"iso8859-7", 0xA1, 0x02BD}, {"iso8859-7", 0xA2, 0x02BC}, {"iso8859-7", 0xA3, 0x00A3},
      {"iso8859-7", 0xA4, 0},      {"iso8859-7", 0xA5, 0},      {"iso8859-7", 0xAA, 0},
      {"iso8859-8", 0xAF, 0x203E}, {"iso8859-8", 0xFD, 0},      {"iso8859-8", 0xFE, 0},
      {"iso8859-8", 0xDF, 0x2017}, {"cp874", 0x80, 0},          {"cp874", 0x85, 0x2026},
      {"cp10006", 0x9C, 0x00AD},   {"cp10006", 0xFF, 0xF8A0},   {"cp10000", 0x20, 0x0020},
  };
  for (const deviation& c : cases) {
    EXPECT_EQ(builtin(c.name)->to_unicode[c.code], c.value) << c.name << " code " << int(c.code);
  }
  for (const char* name : kBuiltinNames) {
    const charset* set = builtin(name);
    std::string n = name;
    // Codes 0x01–0x1F map to themselves in every set except those named cp100…, where they stay
    // unmapped.
    for (int code = 0x01; code < 0x20; code++) {
      EXPECT_EQ(set->to_unicode[code], n.starts_with("cp100") ? 0 : code) << name << " code " << code;
    }
    // The same rule holds for 0x7F.
    EXPECT_EQ(set->to_unicode[0x7F], n.starts_with("cp100") ? 0 : 0x7F) << name;
    // Only the iso8859 sets also leave 0x80–0x9F empty.
    if (!n.starts_with("iso8859-")) continue;
    for (int code = 0x80; code < 0xA0; code++) EXPECT_EQ(set->to_unicode[code], 0) << name << " " << code;
  }
}

// Both directions agree: each mapped code is found at its value, and every
// code in a page maps back to that page's value.
void expect_exact_inverse(const charset* set) {
  // from_unicode is indexed by a value's high byte and gives a 256-byte page or null. Example:
  // value 0x0391 is looked up as from_unicode[0x03][0x91], which must hold the original code.
  for (int code = 1; code < 256; code++) {
    uint16_t value = set->to_unicode[code];
    if (value == 0) continue;
    const uint8_t* page = set->from_unicode[value >> 8];
    ASSERT_NE(page, nullptr) << set->name << " code " << code;
    EXPECT_EQ(page[value & 0xFF], code) << set->name;
  }
  // In this direction a zero byte in a page reads as "no code", so only nonzero entries are
  // checked back against to_unicode.
  for (int high = 0; high < 256; high++) {
    const uint8_t* page = set->from_unicode[high];
    if (page == nullptr) continue;
    for (int low = 0; low < 256; low++) {
      if (page[low] != 0) {
        EXPECT_EQ(set->to_unicode[page[low]], high << 8 | low) << set->name;
      }
    }
  }
}

TEST(BuiltinCharsetTest, ReverseTablesAreExactInverses) {
  for (const char* name : kBuiltinNames) expect_exact_inverse(builtin(name));
  // The identity set passes as well: its single page 0 holds each code at its own value.
  expect_exact_inverse(default_charset());
}

TEST(BuiltinCharsetTest, DefaultSetIsTheUnregisteredIdentity) {
  const charset* set = default_charset();
  EXPECT_EQ(set->name, "default");
  for (int code = 0; code < 256; code++) EXPECT_EQ(set->to_unicode[code], code);
  // Only page 0 can exist, because every value of the identity set is below 0x100.
  for (int high = 1; high < 256; high++) EXPECT_EQ(set->from_unicode[high], nullptr);
  register_builtin_charsets();
  // The registry never holds "default", and load_charset does not create it; the name is resolved
  // only by the selection code.
  EXPECT_EQ(find_charset("default"), nullptr);
  EXPECT_EQ(load_charset("default"), nullptr);
}

TEST(CharsetRegistryTest, RegisterFindAndRepeatedRegistration) {
  register_builtin_charsets();
  charset* latin1 = find_charset("iso8859-1");
  ASSERT_NE(latin1, nullptr);
  register_builtin_charsets();  // changes nothing the second time
  EXPECT_EQ(find_charset("iso8859-1"), latin1);
  // load_charset returns the already registered record when the name is known.
  EXPECT_EQ(load_charset("cp437"), find_charset("cp437"));
  EXPECT_EQ(find_charset("ISO8859-1"), nullptr);  // exact names only
  EXPECT_EQ(find_charset("iso8859"), nullptr);
  EXPECT_EQ(find_charset(nullptr), nullptr);

  // register_charset returns 0 on success and a negative result otherwise: -22 for a null record
  // and -16 for a record already in the list.
  EXPECT_EQ(register_charset(nullptr), -22);
  EXPECT_EQ(register_charset(latin1), -16);  // the oldest entry: in the list, not linked
  charset* fresh = new charset;              // the registry keeps it
  fresh->name = "registry-test-set";
  EXPECT_EQ(register_charset(fresh), 0);
  EXPECT_EQ(find_charset("registry-test-set"), fresh);
  EXPECT_EQ(register_charset(fresh), -16);
  // A record whose next is already set is refused with -16 as well, even though it is not in the
  // list.
  charset linked;
  linked.next = latin1;
  EXPECT_EQ(register_charset(&linked), -16);
}

// One convert_byte call: a code in the from set, and the byte expected in the to set.
struct conversion {
  uint8_t code;
  const char* from;
  const char* to;
  uint8_t expected;
};

TEST(ConvertByteTest, Conversions) {
  const conversion cases[] = {
      {0x80, "cp437", "iso8859-1", 0xC7},     // C cedilla
      {0xE9, "iso8859-1", "cp850", 0x82},     // e acute
      {0x41, "cp437", "koi8-r", 0x41},        // ASCII
      {0xE0, "cp437", "iso8859-1", '_'},      // alpha: no page 0x03 in the target
      {0xA4, "iso8859-1", "cp437", '_'},      // currency sign: page there, code not
      {0x85, "iso8859-1", "cp437", '_'},      // unmapped in the source
      {0xA4, "iso8859-7", "iso8859-1", '_'},  // unmapped by correction
      {0xB0, "iso8859-5", "koi8-r", 0xE1},    // Cyrillic capital A
  };
  for (const conversion& c : cases) {
    EXPECT_EQ(convert_byte(c.code, builtin(c.from), builtin(c.to)), c.expected)
        << c.from << " -> " << c.to << " code " << int(c.code);
  }
  const charset* latin1 = builtin("iso8859-1");
  for (int code = 0; code < 256; code++) {  // the same record: unchanged, mapped or not
    EXPECT_EQ(convert_byte(uint8_t(code), latin1, latin1), code);
  }
  // The identity set converts like any other. cp437's 0x80 has the value U+00C7, which the
  // identity set holds at 0xC7, and the conversion works the other way too.
  EXPECT_EQ(convert_byte(0x80, builtin("cp437"), default_charset()), 0xC7);
  EXPECT_EQ(convert_byte(0xC7, default_charset(), builtin("cp437")), 0x80);
}

}  // namespace
