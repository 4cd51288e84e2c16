/*
 * Checks map_iso_name and check_old_name against tables of cases. Each case resets the settings to
 * their defaults and sets only the options in its option string, then maps the source into a fresh
 * image_entry. It compares the identifier, the returned length, the record's length byte and the
 * naming priority. A brute-force test tries every mix of ten flags over five name limits and three
 * levels and confirms nothing is written past the name area. Old-session cases build a directory
 * record by hand and compare the captured warnings.
 */
#include "names/isoname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/tree.h"

namespace {

// Sets the name options the way the command line would.
void apply_options(const std::string& options) {
  // Starting from default settings keeps options of an earlier case from changing this one.
  mutable_settings() = settings_t{};
  std::istringstream words(options);
  for (std::string word; words >> word;) {
    if (word == "-d") {
      mutable_settings().omit_period = true;
    } else if (word == "-N") {
      mutable_settings().omit_version_number = true;
    } else if (word == "-L") {
      mutable_settings().allow_leading_dots = true;
    } else if (word == "-l") {
      mutable_settings().full_iso9660_filenames = true;
    } else if (word == "-iso-level=2") {
      mutable_settings().iso_level = 2;
    } else if (word == "-U") {
      // -U turns on seven relaxations at once. That is why "file.txt" keeps its lower case and
      // gets neither an appended "." nor a version.
      mutable_settings().full_iso9660_filenames = mutable_settings().omit_period = mutable_settings().allow_leading_dots = true;
      mutable_settings().omit_version_number = mutable_settings().relaxed_filenames = true;
      mutable_settings().allow_lowercase = mutable_settings().allow_multidot = true;
    } else if (word == "-max-iso9660-filenames") {
      // Raises the limit to 37, the largest the clamp in map_iso_name allows, and also turns on
      // full names and drops the version.
      mutable_settings().iso_name_limit = 37;
      mutable_settings().full_iso9660_filenames = mutable_settings().omit_version_number = true;
    } else if (word == "-allow-multidot") {
      mutable_settings().allow_multidot = true;
    } else if (word == "-allow-lowercase") {
      mutable_settings().allow_lowercase = true;
    } else if (word == "-no-iso-translate") {
      mutable_settings().iso_translate = false;
    } else if (word == "-use-fileversion") {
      mutable_settings().use_fileversion = true;
    } else if (word == "-relaxed-filenames") {
      mutable_settings().relaxed_filenames = true;
    } else if (word == "-gbk4dos-filenames") {
      mutable_settings().gbk4dos_filenames = true;
    } else {
      // An unrecognised word fails the case instead of being ignored silently.
      ADD_FAILURE() << "unknown option " << word;
    }
  }
}

// directory selects the directory rules: no appended ".", no version, and body and extension both
// bounded by the limit.
struct name_case {
  std::string source;
  std::string options;
  bool directory;
  std::string identifier;
};

// Names a failing case by its source, options and kind instead of gtest's byte dump.
void PrintTo(const name_case& c, std::ostream* out) {
  *out << "'" << c.source << "' [" << c.options << (c.directory ? "] directory" : "] file");
}

// Letters a, b, c, ... repeated to the given count.
std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// Level 1 allows 8 bytes before the dot and 3 after, so "a_very_long_file_name.text" gives
// A_VERY_L.TEX;1. With -l, letters(41) writes 31 letters up to the limit; having no dot and being
// within one of the limit, it loses one byte to make room for "." and ends with 30. With -l, "a."
// plus 47 b's has a 48-byte extension, so the total limit of 31 stops it after "A." and 29 B's.
const std::vector<name_case> kWorkedExamples = {
    {"readme.txt", "", false, "README.TXT;1"},
    {"README", "", false, "README.;1"},
    {"README", "-d", false, "README;1"},
    {"README", "-N", false, "README."},
    {"a_very_long_file_name.text", "", false, "A_VERY_L.TEX;1"},
    {"hello world!.txt", "", false, "HELLO_WO.TXT;1"},
    {"my-file~1.c", "", false, "MY_FILE_.C;1"},
    {"my-file~1.c", "-no-iso-translate", false, "MY-FILE~.C;1"},
    {".profile", "", false, "_PROFILE.;1"},
    {".profile", "-L", false, ".PRO;1"},
    {"archive.tar.gz", "", false, "ARCHIVE.TGZ;1"},
    {"archive.tar.gz", "-allow-multidot", false, "ARCHIVE..GZ;1"},
    {"doc.ps.gz", "", false, "DOC.PSZ;1"},
    {"x.y.z", "", false, "X_Y.Z;1"},
    {"x.y.z", "-allow-multidot", false, "X.Y.Z;1"},
    {"foo.c.~1~", "", false, "FOO.C__1;1"},
    {"name.", "", false, "NAME.;1"},
    {"Mixed.Case", "-allow-lowercase", false, "Mixed.Cas;1"},
    {"data.bin;3", "-use-fileversion", false, "DATA.BIN;3"},
    {"data.bin;123456", "-use-fileversion", false, "DATA.BIN;1"},
    {"data;3", "-use-fileversion", false, "DATA_3.;1"},
    {"Makefile", "-l", false, "MAKEFILE.;1"},
    {"long name with spaces.document", "-l", false, "LONG_NAME_WITH_SPACES.DOCUMENT;1"},
    {letters(41), "-l", false, upper(letters(30)) + ".;1"},
    {"a." + std::string(47, 'b'), "-l", false, "A." + std::string(29, 'B') + ";1"},
    {".hidden.tar.gz", "-l", false, "_HIDDEN.TGZ;1"},
    {letters(37) + ".txt", "-max-iso9660-filenames", false, upper(letters(33)) + ".TXT"},
    {"file.txt", "-U", false, "file.txt"},
    {"subdirectory_name", "", true, "SUBDIREC"},
    {"dir.ext", "", true, "DIR.EXT"},
    {"rr_moved", "", true, "RR_MOVED"},
    {".rr_moved", "", true, "_RR_MOVE"},
    {"ab\xC4\xE3"
     "cd.txt",
     "", false, "AB__CD.TXT;1"},
    {"ab\xC4\xE3"
     "cd.txt",
     "-gbk4dos-filenames", false,
     "AB\xC4\xE3"
     "CD.TXT;1"},
    {"ab\xC4\xE3"
     "cd.txt",
     "-relaxed-filenames", false, "AB__CD.TXT;1"},
    {"x-y#z.txt", "-gbk4dos-filenames", false, "X-Y#Z.TXT;1"},
    {"x-y#z~.txt", "-relaxed-filenames", false, "X-Y#Z~.TXT;1"},
};

// Trace of "...": the extension dot is the middle one, because the last dot ends the name. The
// first dot is leading and becomes "_". The middle one is written as ".". The last one is a stray
// dot with the before count at 1 of 8, so it becomes "_". This gives "_._;1" with length 2 + 0 + 2
// + 1 = 5.
const std::vector<name_case> kEdgeCases = {
    // Limits count bytes: the seventh letter leaves room for one GBK byte.
    {"abcdefg\xC4\xE3.txt", "-gbk4dos-filenames", false, "ABCDEFG\xC4.TXT;1"},
    // Under GBK for DOS each byte stands alone: a lower-case second byte is
    // upper-cased unless lower case is allowed; punctuation stays.
    {"\xC4"
     "a.txt",
     "-gbk4dos-filenames", false,
     "\xC4"
     "A.TXT;1"},
    {"\xC4"
     "a.txt",
     "-gbk4dos-filenames -allow-lowercase", false,
     "\xC4"
     "a.txt;1"},
    {"\xB5[\xB5\\.txt", "-gbk4dos-filenames", false, "\xB5[\xB5\\.TXT;1"},
    // Four stray dots write nothing (the base is full) but use up the limit,
    // so the extension never comes.
    {std::string(29, 'a') + "....x.txt", "-l", false, std::string(27, 'A') + ".;1"},
    {std::string(29, 'a') + "x.txt", "-l", false, std::string(27, 'A') + ".TXT;1"},
    // A version met after the limit is dropped, and no ";1" replaces it.
    {"abc." + std::string(40, 'd') + ";7", "-l -use-fileversion", false, "ABC." + std::string(27, 'D')},
    // A version needs the extension dot before it.
    {"a;3.txt", "-use-fileversion", false, "A_3.TXT;1"},
    {"data.bin;", "-use-fileversion", false, "DATA.BIN;"},
    {"data.bin;32768", "-use-fileversion", false, "DATA.BIN;1"},
    // The longest identifier: 36 counted bytes and a five-digit version.
    {"a." + std::string(34, 'b') + ";32767", "-max-iso9660-filenames -use-fileversion", false,
     "A." + std::string(34, 'B') + ";32767"},
    // Directories never get an appended "." or a version.
    {"README", "", true, "README"},
    {"dir.x;3", "-use-fileversion", true, "DIR.X_3"},
    {letters(41), "-l", true, upper(letters(31))},
    // Level 2 gives long names like "-l".
    {"Makefile", "-iso-level=2", false, "MAKEFILE.;1"},
    // A name of dots: the first is a leading dot, the second the extension dot.
    {"...", "", false, "_._;1"},
    {".tar.gz", "", false, "_TGZ.;1"},
    {"a\x01\x7F b~#.c", "", false, "A_\x7F_B__.C;1"},
    {"a\x01\x7F b~#.c", "-relaxed-filenames", false, "A\x01\x7F B~#.C;1"},
};

class IsoNameTest : public ::testing::TestWithParam<name_case> {};

TEST_P(IsoNameTest, MapsToIdentifier) {
  const name_case& c = GetParam();
  apply_options(c.options);
  image_entry entry;
  int length = map_iso_name(c.source.c_str(), &entry, c.directory);
  EXPECT_EQ(entry.iso_name(), c.identifier);
  // The returned length counts every written byte, an appended "." and the version included.
  EXPECT_EQ(length, static_cast<int>(c.identifier.size()));
  // map_iso_name also writes the length into the record, so the record's length byte must agree.
  EXPECT_EQ(entry.name_length(), length);
  EXPECT_EQ(entry.naming_priority, kPriorityMapped);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, IsoNameTest, ::testing::ValuesIn(kWorkedExamples));
INSTANTIATE_TEST_SUITE_P(EdgeCases, IsoNameTest, ::testing::ValuesIn(kEdgeCases));

TEST(IsoName, DotNamesAndPriority) {
  mutable_settings() = settings_t{};
  image_entry entry;
  // A nonzero priority set beforehand must survive both dot names and an ordinary name.
  entry.naming_priority = 7;
  EXPECT_EQ(map_iso_name(".", &entry, true), 1);
  EXPECT_EQ(entry.iso_record[dr::kName], 0x00);
  EXPECT_EQ(map_iso_name("..", &entry, true), 1);
  EXPECT_EQ(entry.iso_record[dr::kName], 0x01);
  EXPECT_EQ(entry.name_length(), 1);
  EXPECT_EQ(entry.naming_priority, 7);
  map_iso_name("x", &entry, false);
  EXPECT_EQ(entry.naming_priority, 7);  // only a zero priority is replaced
  entry.naming_priority = kPriorityGenerated;
  map_iso_name("x", &entry, false);
  EXPECT_EQ(entry.naming_priority, kPriorityGenerated);
}

// No source name, under any mix of options, may write past the name area.
TEST(IsoName, StaysInsideNameArea) {
  // Names of one repeated byte push each branch to its end: all letters, all dots, all ";", all
  // bytes above 0x7F, all "~".
  std::vector<std::string> names = {
      std::string(255, 'a'),
      std::string(255, '.'),
      std::string(255, ';'),
      std::string(255, '\xFF'),
      std::string(255, '~'),
      "a." + std::string(253, 'b'),
      "a." + std::string(200, 'b') + ";32767",
      std::string(250, 'a') + ".tar.gz",
      "a.b;12345",
      ".;1",
      "~.~.~",
      "..;5",
  };
  std::string mixed;
  // A six-byte cycle mixes a letter, a dot, a version, a byte above 0x7F and "~".
  for (int i = 0; i < 255; ++i) mixed += "a.;9\xC4~"[i % 6];
  names.push_back(mixed);
  std::string dots_and_digits;
  for (int i = 0; i < 255; ++i) dots_and_digits += i % 2 ? '.' : static_cast<char>('0' + i % 10);
  names.push_back(dots_and_digits);

  // 200, 0 and -5 lie outside what the settings give. They check that the clamp, not the settings,
  // bounds the name.
  for (int limit : {31, 37, 200, 0, -5}) {
    for (int level = 1; level <= 3; ++level) {
      // Each of the 1024 bit patterns sets the ten flags below, bit i to flags[i].
      for (unsigned bits = 0; bits < 1u << 10; ++bits) {
        mutable_settings() = settings_t{};
        mutable_settings().iso_name_limit = limit;
        mutable_settings().iso_level = level;
        settings_t& s = mutable_settings();
        bool* flags[] = {&s.full_iso9660_filenames, &s.omit_period,     &s.omit_version_number,
                         &s.relaxed_filenames,      &s.gbk4dos_filenames, &s.allow_lowercase,
                         &s.allow_multidot,         &s.iso_translate,   &s.allow_leading_dots,
                         &s.use_fileversion};
        for (int i = 0; i < 10; ++i) *flags[i] = (bits >> i & 1) != 0;
        for (const std::string& name : names) {
          for (bool directory : {false, true}) {
            image_entry entry;
            entry.start_sector = 0xA5A5A5A5;  // the field right after the record
            int length = map_iso_name(name.c_str(), &entry, directory);
            // The length must leave room for the terminating zero inside dr::kMaxName, and the
            // zero must sit right at that length.
            ASSERT_LT(length, dr::kMaxName) << name << " limit " << limit << " bits " << bits;
            ASSERT_EQ(entry.iso_record[dr::kName + length], 0);
            ASSERT_EQ(std::strlen(entry.iso_name()), static_cast<size_t>(length));
            ASSERT_EQ(entry.start_sector, 0xA5A5A5A5u);
          }
        }
      }
    }
  }
}

struct old_name_case {
  std::string identifier;
  int record_length;  // 0: just long enough for the identifier
  bool directory;
  std::string options;
  std::string messages;
};

// In the last case, 33 + 6 leaves room for only six identifier bytes. So "readme.txt;1" is read as
// "readme", which maps to README.;1 and is reported. "SUBDIRECTORY" is cut to 8 bytes at level 1,
// but with -l it fits and nothing is reported.
const std::vector<old_name_case> kOldNames = {
    {"README.;1", 0, false, "", ""},
    {"readme.txt;1", 0, false, "",
     "quorvel: Old session has illegal name 'readme.txt' length 10\n"
     "quorvel: New session will use    name 'README.TXT;1'\n"},
    {"README.TXT;7", 0, false, "", ""},  // versions are not compared
    {std::string(1, '\0'), 0, true, "", ""},
    {std::string(1, '\1'), 0, true, "", ""},
    {"SUBDIRECTORY", 0, true, "",
     "quorvel: Old session has illegal name 'SUBDIRECTORY' length 12\n"
     "quorvel: New session will use    name 'SUBDIREC'\n"},
    {"SUBDIRECTORY", 0, true, "-l", ""},
    // A length byte that runs past its record is cut to the record.
    {"readme.txt;1", 33 + 6, false, "",
     "quorvel: Old session has illegal name 'readme' length 6\n"
     "quorvel: New session will use    name 'README.;1'\n"},
};

void PrintTo(const old_name_case& c, std::ostream* out) { *out << "'" << c.identifier << "'"; }

class OldNameTest : public ::testing::TestWithParam<old_name_case> {};

TEST_P(OldNameTest, ReportsChangedNames) {
  const old_name_case& c = GetParam();
  // The warnings carry the program name saved here, which is why the expected messages start with
  // "quorvel: ".
  static char program[] = "quorvel";
  static char* argv[] = {program, nullptr};
  save_program_args(1, argv);
  apply_options(c.options);

  // dr::kName + 256 bytes holds any identifier a one-byte length can name.
  uint8_t record[dr::kName + 256] = {};
  record[dr::kLength] =
      static_cast<uint8_t>(c.record_length != 0 ? c.record_length : dr::kName + c.identifier.size());
  record[dr::kFlags] = c.directory ? dr::kFlagDirectory : 0;
  record[dr::kNameLength] = static_cast<uint8_t>(c.identifier.size());
  std::memcpy(record + dr::kName, c.identifier.data(), c.identifier.size());
  // The copy checks that only entry is written and the old record is left as it was.
  uint8_t before[sizeof record];
  std::memcpy(before, record, sizeof record);

  image_entry entry;
  ::testing::internal::CaptureStderr();
  check_old_name(record, &entry);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
  EXPECT_EQ(std::memcmp(before, record, sizeof record), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OldNameTest, ::testing::ValuesIn(kOldNames));

}  // namespace
