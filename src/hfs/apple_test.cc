// The layer over real files: each convention's files found, read and
// turned into type, creator, Finder flags, names and resource forks; the
// reserved names; the fallbacks and their messages.
#include "hfs/apple.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/options/options.h"
#include "hfs/mac_test_support.h"
#include "rock/temp_dir.h"
#include "run/run_state.h"
#include "run/source_fs.h"
#include "settings/settings.h"

namespace {

using namespace mac_test;

// Every row bit, row 0 included; mac_init masks row 0 off, so passing this selects rows 1 to 13 as
// "-probe" does.
constexpr uint32_t kAllRows = (1u << MAC_ROW_COUNT) - 1;
// 2001-01-01 00:00:00 UTC as a Macintosh date and as a 2000-based date.
constexpr uint32_t kMacDate = 3061152000u;
constexpr uint32_t kY2kDate = 31622400u;
// The same instant in seconds since 1970, which the date tests expect from both the AppleDouble
// and the CAP readers.
constexpr time_t kUnixDate = 978307200;

// Each test runs in UTC with default settings, so the utc_offset that mac_init takes from local
// time is 0 and converted dates compare exactly.
class Apple : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ must be set before tzset(), which is what makes the local-time calls in mac_init read it.
    setenv("TZ", "UTC", 1);
    tzset();
    reset_run();
    // mac_init reads verbosity, hfs_magic, cluster_size and icon_position from the settings, so
    // they are reset here to keep one test's values out of the next.
    mutable_settings() = settings_t{};
  }
  // Resetting again on the way out keeps this suite's settings from reaching later suites.
  void TearDown() override { mutable_settings() = settings_t{}; }


 public:
  /// A path in the test's directory (in the current case's own folder).
  std::string path(const std::string& relative) const { return dir_.file(case_ + relative); }
  // Creates only the immediate parent folder of `relative` (mkdir is not recursive, and its
  // failure when the folder exists is ignored), then writes the bytes in binary mode and returns
  // the full path.
  std::string write(const std::string& relative, const bytes& content) {
    std::string path = this->path(relative);
    size_t slash = relative.rfind('/');
    if (slash != std::string::npos) mkdir(this->path(relative.substr(0, slash)).c_str(), 0755);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    return path;
  }
  // Returns the bytes a fork location names: the whole file when the location is unknown, and an
  // empty result when offset plus length runs past the end (offset 10, length 5 in a 12-byte file
  // gives nothing), so a bad location shows up as a mismatch instead of a read past the buffer.
  static bytes read_range(const std::string& path, const fork_place& place) {
    std::ifstream in(path, std::ios::binary);
    bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!place.known) return all;
    if (place.offset + place.length > all.size()) return {};
    return bytes(all.begin() + long(place.offset), all.begin() + long(place.offset + place.length));
  }
  // Selects `rows` with no mapping file and zero Finder flags; mac_init also discards any cached
  // FINDER.DAT or .HSancillary tables.
  void init(uint32_t rows) { ASSERT_FALSE(mac_init("", 0, rows).has_value()); }
  /// Starts a folder of its own for a case.
  void new_case(const std::string& name) {
    // Every case gets its own folder inside the one temporary directory, so one case's
    // per-directory files (FINDER.DAT, .AppleDouble) are never found while another case is
    // checked.
    case_ = name + "/";
    mkdir(dir_.file(name).c_str(), 0755);
  }

  rock_test::temp_dir dir_;
  std::string case_;
};

// One row of the table-driven convention test: the file to look up, how to write its metadata, and
// what the layer must answer.
struct convention_case {
  const char* label;
  uint32_t row;
  const char* data_file;
  // Writes the convention's metadata files; for the in-file rows it also writes the data file
  // itself.
  std::function<void(Apple&, const std::string& data_path)> make;
  const char* resource_file;  // relative to the directory
  const char* type;
  const char* creator;
  // The Finder flags expected after reading, which for some rows differ from those written
  // (MacBinary writes 0x2100 and expects 0x2000, DAVE writes 0x0100 and expects 0).
  uint16_t flags;
  const char* hfs_name;
  bytes resource;  // the resource fork's bytes
  bytes data;      // the data fork's bytes (empty: the whole data file)
};

using ConventionTest = Apple;

// The two forks have different contents, so read_range can tell which one a location points at.
const bytes kRsrc = text_bytes("RSRC fork bytes");
const bytes kData = text_bytes("data fork");

// Each entry's resource_file is the path mac_find_resource must return, and its hfs_name is the
// name the reader produces, not necessarily the data file's name.
std::vector<convention_case> convention_cases() {
  return {
      {"CAP", MAC_ROW_CAP, "a.txt",
       [](Apple& t, const std::string&) {
         // The colon in the name stored in the CAP record is expected back as "%" in the HFS name.
         t.write(".finderinfo/a.txt", cap_info(finder("TEXT", "ttxt", 0x0400), "A: file"));
         t.write(".resource/a.txt", kRsrc);
       },
       ".resource/a.txt", "TEXT", "ttxt", 0x0400, "A% file", kRsrc, {}},
      {"Netatalk", MAC_ROW_NETATALK, "a.txt",
       [](Apple& t, const std::string&) {
         // A Netatalk header whose first word is 0, with entries for Finder info (9), resource
         // fork (2) and name (3); the expected values show the name "Net" and the fork kRsrc
         // coming from these entries.
         t.write(
             ".AppleDouble/a.txt",
             apple_file(0, 0x00010000, {{9, finder("APPL", "nett", 0x2000)}, {2, kRsrc}, {3, text_bytes("Net")}}));
       },
       ".AppleDouble/a.txt", "APPL", "nett", 0x2000, "Net", kRsrc, {}},
      {"AppleDouble", MAC_ROW_DOUBLE, "a.txt",
       [](Apple& t, const std::string&) {
         // The same entries in a different order, name first, so the reader has to find entries by
         // id and not by position.
         t.write(
             "%a.txt", apple_file(0x00051607, 0x00020000, {{3, text_bytes("Double")}, {9, finder("TEXT", "R*ch", 0x0020)},
                                                           {2, kRsrc}}));
       },
       "%a.txt", "TEXT", "R*ch", 0x0020, "Double", kRsrc, {}},
      {"EtherShare", MAC_ROW_ETHERSHARE, "a.txt",
       [](Apple& t, const std::string&) {
         // EtherShare and UShare share a row and the same .rsrc/ path; the two cases check that
         // one reader accepts both layouts.
         t.write(".rsrc/a.txt", ethershare(finder("PICT", "8BIM", 0x0001), 1, 2, kRsrc));
       },
       ".rsrc/a.txt", "PICT", "8BIM", 0x0001, "a.txt", kRsrc, {}},
      {"UShare", MAC_ROW_ETHERSHARE, "a.txt",
       [](Apple& t, const std::string&) {
         t.write(".rsrc/a.txt", ushare(finder("GIFf", "ogle", 0x0002), 5, kRsrc));
       },
       ".rsrc/a.txt", "GIFf", "ogle", 0x0002, "a.txt", kRsrc, {}},
      {"Exchange", MAC_ROW_EXCHANGE_UPPER, "a.txt",
       [](Apple& t, const std::string&) {
         // The matching record is the second one, with a decoy before it, so it has to be chosen
         // by the short name (A, TXT) that a.txt gives; 512 is the cluster size the table is laid
         // out with, the reader's default.
         t.write(
             "FINDER.DAT", exchange_table({exchange_record("Other", "B", "TXT", finder("XXXX", "YYYY", 0)),
                                           exchange_record("Long Mac Name", "A", "TXT", finder("WDBN", "MSWD", 0x0008))},
                                          512));
         t.write("RESOURCE.FRK/a.txt", kRsrc);
       },
       "RESOURCE.FRK/a.txt", "WDBN", "MSWD", 0x0008, "Long Mac Name", kRsrc, {}},
      {"Exchange lower case", MAC_ROW_EXCHANGE_LOWER, "a.txt",
       [](Apple& t, const std::string&) {
         // The lower-case row uses lower-case file names for both the table and the resource
         // folder.
         t.write(
             "finder.dat", exchange_table({exchange_record("Lower", "A", "TXT", finder("TEXT", "ttxt", 0))}, 512));
         t.write("resource.frk/a.txt", kRsrc);
       },
       "resource.frk/a.txt", "TEXT", "ttxt", 0, "Lower", kRsrc, {}},
      {"XINET", MAC_ROW_XINET, "a:b.txt",
       [](Apple& t, const std::string&) {
         // A decoy record comes first, and the matching one holds "A:B.TXT" for the file a:b.txt,
         // so the match does not depend on case; the HFS name comes back with "%" for the colon.
         t.write(
             ".HSancillary", [] {
               bytes b = xinet_record("zz", finder("ZZZZ", "ZZZZ", 0));
               bytes r = xinet_record("A:B.TXT", finder("EPSF", "ART5", 0x0400));
               b.insert(b.end(), r.begin(), r.end());
               return b;
             }());
         t.write(".HSResource/a:b.txt", kRsrc);
       },
       ".HSResource/a:b.txt", "EPSF", "ART5", 0x0400, "A%B.TXT", kRsrc, {}},
      {"MacBinary", MAC_ROW_MACBINARY, "a.bin",
       [](Apple& t, const std::string&) {
         // Both forks sit inside a.bin, so this case and AppleSingle are the only ones with an
         // expected data range narrower than the whole file.
         t.write("a.bin", macbinary("Bin Name", "APPL", "MACS", 0x2100, kData, kRsrc));
       },
       "a.bin", "APPL", "MACS", 0x2000, "Bin Name", kRsrc, kData},
      {"AppleSingle", MAC_ROW_SINGLE, "a.as",
       [](Apple& t, const std::string&) {
         // AppleSingle also carries the data fork as entry 1, giving a known data-fork location
         // inside a.as.
         t.write(
             "a.as", apple_file(0x00051600, 0x00020000, {{3, text_bytes("Single")}, {9, finder("TEXT", "ttxt", 0x0040)},
                                                        {1, kData}, {2, kRsrc}}));
       },
       "a.as", "TEXT", "ttxt", 0x0040, "Single", kRsrc, kData},
      {"DAVE", MAC_ROW_DAVE, "a.txt",
       [](Apple& t, const std::string&) {
         t.write(
             "resource.frk/a.txt", apple_file(0x00051607, 0x00010000, {{9, finder("DAVE", "dave", 0x0100)}, {2, kRsrc}}));
       },
       "resource.frk/a.txt", "DAVE", "dave", 0, "a.txt", kRsrc, {}},
      {"SFM", MAC_ROW_SFM, "a.txt",
       [](Apple& t, const std::string&) {
         // SFM paths are the whole data path plus a suffix, so the info and resource names sit
         // beside a.txt and not in a subfolder.
         t.write("a.txt:Afp_AfpInfo", sfm_info(finder("SFMt", "SFMc", 0x0010)));
         t.write("a.txt:Afp_Resource", kRsrc);
       },
       "a.txt:Afp_Resource", "SFMt", "SFMc", 0x0010, "a.txt", kRsrc, {}},
      {"MacOS X AppleDouble", MAC_ROW_OSX_DOUBLE, "a.txt",
       [](Apple& t, const std::string&) {
         // The MacOS X form keeps its header under a "._" prefix in the same folder.
         t.write(
             "._a.txt", apple_file(0x00051607, 0x00020000, {{9, finder("OSXt", "OSXc", 0x4000)}, {2, kRsrc}}));
       },
       "._a.txt", "OSXt", "OSXc", 0x4000, "a.txt", kRsrc, {}},
  };
}

// Each convention alone, and among all of them ("-probe").
TEST_F(ConventionTest, EachConventionGivesTypeCreatorFlagsAndResourceFork) {
  // With every row selected, each case must still be found by its own row: no other row's files
  // exist in its folder, and rows are tried in table order.
  for (bool probe : {false, true}) {
    for (const convention_case& c : convention_cases()) {
      SCOPED_TRACE(std::string(c.label) + (probe ? " with -probe" : ""));
      new_case(std::string(c.label) + (probe ? " probe" : ""));
      std::string data_path = path(c.data_file);
      // For the in-file rows the data file is written by `make`, because it is the metadata too.
      if (c.row != MAC_ROW_MACBINARY && c.row != MAC_ROW_SINGLE) write(c.data_file, kData);
      c.make(*this, data_path);
      // init comes after the files are written; it clears the state (cached tables included) left
      // by the previous case.
      init(probe ? kAllRows : 1u << c.row);
      std::string resource;
      uint32_t found = mac_find_resource(data_path, c.data_file, resource);
      EXPECT_EQ(found, c.row);
      EXPECT_EQ(resource, path(c.resource_file));
      mac_info info;
      // The row from mac_find_resource goes in as known_row, as the scan does, so mac_file_info
      // tries that row first.
      ASSERT_EQ(mac_file_info(data_path, c.data_file, found, info), c.row);
      EXPECT_EQ(std::string(info.type, 4), c.type);
      EXPECT_EQ(std::string(info.creator, 4), c.creator);
      EXPECT_EQ(info.finder_flags, c.flags);
      EXPECT_EQ(info.hfs_name, c.hfs_name);
      // For container rows the resource location is a range inside the header file; for the others
      // it stays unknown and read_range returns the whole resource file.
      EXPECT_EQ(read_range(resource, info.resource_fork), c.resource);
      // An empty `data` means no data-fork location was given, so the whole data file (kData) is
      // expected.
      EXPECT_EQ(read_range(data_path, info.data_fork), c.data.empty() ? kData : c.data);
    }
  }
}

// mac_reserved_name depends only on the rows selected by the last init, so each case calls init
// with its own rows.
TEST_F(Apple, ReservedNamesFollowTheSelectedRows) {
  struct reserved_case {
    uint32_t rows;
    const char* name;
    bool reserved;
  };
  const reserved_case cases[] = {
      {1u << MAC_ROW_CAP, ".finderinfo", true},
      {1u << MAC_ROW_CAP, "Network Trash Folder", true},
      {1u << MAC_ROW_NETATALK, ".finderinfo", false},
      {1u << MAC_ROW_NETATALK, ".AppleDouble", true},
      {1u << MAC_ROW_NETATALK, ".AppleDesktop", true},
      {1u << MAC_ROW_DOUBLE, "%a.txt", true},
      {1u << MAC_ROW_DOUBLE, "%41bc", false},  // an escaped "A"
      {1u << MAC_ROW_DOUBLE, "%00x", true},    // escapes a zero byte: not a name
      {1u << MAC_ROW_DOUBLE, "%4", true},
      {1u << MAC_ROW_DOUBLE, "%RootInfo", true},
      {1u << MAC_ROW_ETHERSHARE, ".Label", true},
      {1u << MAC_ROW_EXCHANGE_UPPER, "fileid.dat", true},
      {1u << MAC_ROW_EXCHANGE_LOWER, "DESKTOP", true},
      {1u << MAC_ROW_XINET, ".HSancillary", true},
      {1u << MAC_ROW_DAVE, "DesktopFolderDB", true},
      {1u << MAC_ROW_DAVE, "FINDER.DAT", false},
      {1u << MAC_ROW_OSX_DOUBLE, "._a", true},
      {1u << MAC_ROW_OSX_DOUBLE, "._", true},
      {1u << MAC_ROW_OSX_DOUBLE, "_.a", false},
      {1u << MAC_ROW_SFM, "a.txt:Afp_AfpInfo", true},
      {1u << MAC_ROW_SFM, "a.txt:Afp_Resource", true},
      {1u << MAC_ROW_SFM, "a.txt:Afp_AfpInfo.bak", false},
      {1u << MAC_ROW_SFM, "a.txt", false},
      {1u << MAC_ROW_DAVE, "a.txt:Afp_AfpInfo", false},
      {kAllRows, ".", false},
      {kAllRows, "..", false},
      {kAllRows, "plain.txt", false},
      {0, ".AppleDouble", false},
  };
  for (const reserved_case& c : cases) {
    SCOPED_TRACE(c.name);
    init(c.rows);
    EXPECT_EQ(mac_reserved_name(c.name), c.reserved);
  }
}

TEST_F(Apple, FormatBitsSelectTheirRows) {
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_CAP), 1u << MAC_ROW_CAP);
  // The Exchange option selects two rows, the upper- and lower-case file names (rows 5 and 6 of
  // the table).
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_EXCHANGE), 1u << 5 | 1u << 6);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_USHARE), 1u << MAC_ROW_ETHERSHARE);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_ETHERSHARE), 1u << MAC_ROW_ETHERSHARE);
  // The SGI and XINET options select the same row, so together they give one bit.
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_SGI | MAC_FORMAT_XINET), 1u << MAC_ROW_XINET);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_MACBIN), 1u << MAC_ROW_MACBINARY);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_SINGLE), 1u << MAC_ROW_SINGLE);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_DAVE), 1u << MAC_ROW_DAVE);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_SFM), 1u << MAC_ROW_SFM);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_OSX_DOUBLE), 1u << MAC_ROW_OSX_DOUBLE);
  EXPECT_EQ(mac_rows_from_formats(MAC_FORMAT_ALL), kAllRows & ~1u);  // "-probe"; row 0 is the fallback
  EXPECT_EQ(mac_rows_from_formats(0), 0u);
}

// The mapping file's comment and blank lines are skipped; "readme" matches no extension and gets
// the default row's "unix" and "TEXT".
TEST_F(Apple, WithoutMetadataTheMappingOrTheDefaultsApply) {
  new_case("plain");
  write("map", text_bytes("# comment\n\n.c Ascii 'CWIE' 'TEXT' C source\n.GIF Raw 'ogle' 'GIFf' pictures\n"));
  write("x.c", kData);
  write("photo.gif", kData);
  write("readme", kData);
  ASSERT_FALSE(mac_init(path("map"), 0, kAllRows).has_value());
  struct mapped {
    const char* file;
    const char* creator;
    const char* type;
  };
  for (const mapped& m : {mapped{"x.c", "CWIE", "TEXT"}, mapped{"photo.gif", "ogle", "GIFf"},
                          mapped{"readme", "unix", "TEXT"}}) {
    SCOPED_TRACE(m.file);
    std::string resource;
    // No convention's files exist for these names, so every selected row fails and the answer is
    // 0, even with all rows selected.
    EXPECT_EQ(mac_find_resource(path(m.file), m.file, resource), 0u);
    mac_info info;
    EXPECT_EQ(mac_file_info(path(m.file), m.file, 0, info), 0u);
    EXPECT_EQ(std::string(info.creator, 4), m.creator);
    EXPECT_EQ(std::string(info.type, 4), m.type);
    EXPECT_EQ(info.hfs_name, m.file);
    // With known_row 0, mac_file_info leaves the resource-fork location unknown.
    EXPECT_FALSE(info.resource_fork.known);
  }
}

TEST_F(Apple, MagicFileDecidesByTheLaterOption) {
  new_case("magic");
  write("map", text_bytes(".png Raw 'MAPc' 'MAPt' by extension\n"));
  // Each magic line gives an offset, a test kind and a value, then creator and type, as the
  // expected "oglePNGf" shows.
  write("magic", text_bytes("# PNG\n0 string \\x89PNG ogle PNGf\n0 belong 0xCAFEBABE JAVA clas\n"));
  bytes png = text_bytes("\x89PNG\r\n");
  write("a.png", png);
  write("b.dat", png);
  write("k.class", {0xCA, 0xFE, 0xBA, 0xBE, 0});
  mutable_settings().hfs_magic = path("magic");
  // When magic_first is set, magic is tried before the mapping; otherwise magic is used only when
  // no mapping row matched the name.
  for (bool magic_first : {true, false}) {
    SCOPED_TRACE(magic_first ? "-map after -magic" : "-magic after -map");
    mutable_settings().hfs_magic_first = magic_first;
    // With no rows selected, every file goes straight to the default reader and its mapping/magic
    // lookup.
    ASSERT_FALSE(mac_init(path("map"), 0, 0).has_value());
    mac_info info;
    mac_file_info(path("a.png"), "a.png", 0, info);
    EXPECT_EQ(std::string(info.creator, 4), magic_first ? "ogle" : "MAPc");
    mac_file_info(path("b.dat"), "b.dat", 0, info);  // no mapping row: the magic text either way
    EXPECT_EQ(std::string(info.creator, 4) + std::string(info.type, 4), "oglePNGf");
    // No mapping row and not PNG: only the second magic line, a 4-byte big-endian test, can give
    // these codes.
    mac_file_info(path("k.class"), "k.class", 0, info);
    EXPECT_EQ(std::string(info.creator, 4) + std::string(info.type, 4), "JAVAclas");
  }
}

TEST_F(Apple, InitFailuresNameTheFile) {
  // Open failures carry the errno and a fixed message without the path; only the too-long-line
  // error names the file.
  auto error = mac_init(dir_.file("no-such-map"), 0, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "unable to open mapping file");
  EXPECT_EQ(error->error_number, ENOENT);
  // The magic file is read before the mapping file, so its failure is reported even when no
  // mapping file is given.
  mutable_settings().hfs_magic = dir_.file("no-such-magic");
  error = mac_init("", 0, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "unable to open magic file");
}

TEST_F(Apple, UnreadableMappingFiles) {
  new_case("unreadable");
  std::string map = write("map", text_bytes(".c Ascii 'CWIE' 'TEXT' C\n" + std::string(70000, 'x') + "\n"));
  auto error = mac_init(map, 0, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, map + ": line 2 is longer than 65536 bytes");
  EXPECT_EQ(error->error_number, 0);
  mkdir(path("folder").c_str(), 0755);
  // Whether fopen or the first read fails on a folder, both paths return EISDIR with the open
  // message.
  error = mac_init(path("folder"), 0, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "unable to open mapping file");
  EXPECT_EQ(error->error_number, EISDIR);
}

TEST_F(Apple, InitFailureEndsTheRunWithItsMessage) {
  // mac_fatal puts error_number into errno, so the exit code and the system error text follow it;
  // an empty message is replaced by a placeholder.
  EXPECT_EXIT(mac_fatal(mac_error{ENOENT, "unable to open mapping file"}), ::testing::ExitedWithCode(ENOENT),
              ": No such file or directory. unable to open mapping file\n$");
  EXPECT_EXIT(mac_fatal(mac_error{ENOENT, ""}), ::testing::ExitedWithCode(ENOENT), "<no error message given>\n$");
}

TEST_F(Apple, BadMappingLinesAreReportedAndSkipped) {
  new_case("badmap");
  // The .c line is one field short of the .h line and is reported; reading goes on, so the .h row
  // still applies.
  std::string map = write("map", text_bytes(".c Ascii 'CWIE' 'TEXT'\n.h Ascii 'CWIE' 'TEXT' header\n"));
  write("x.c", kData);
  write("x.h", kData);
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(mac_init(map, 0, 0).has_value());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": error scanning afpfile " + map + " - continuing\n"), std::string::npos) << err;
  mac_info info;
  mac_file_info(path("x.c"), "x.c", 0, info);
  // The rejected .c row adds nothing, and x.c falls back to the default creator.
  EXPECT_EQ(std::string(info.creator, 4), "unix");
  mac_file_info(path("x.h"), "x.h", 0, info);
  EXPECT_EQ(std::string(info.creator, 4), "CWIE");
}

// Metadata files that lie: each gives the warning (above verbosity 2) and
// the defaults, or is no metadata at all.
TEST_F(Apple, InvalidMetadataGivesTheWarningAndTheDefaults) {
  struct bad_case {
    const char* label;
    uint32_t row;
    const char* info_file;
    bytes content;
  };
  // An AppleDouble header with no entries, the base for the wrong-magic case.
  bytes header_only = apple_file(0x00051607, 0x00020000, {});
  bytes beyond = apple_file(0x00051607, 0x00020000, {{2, kRsrc}});
  put32(beyond, 26 + 4, 0xFFFFFFF0);  // resource fork offset past the end
  bytes count_overflow = apple_file(0x00051607, 0x00020000, {{9, finder("TEXT", "ttxt", 0)}});
  // The entry count at offset 24 becomes 0xFFFF, far more entries than the file holds.
  put16(count_overflow, 24, 0xFFFF);
  bytes short_cap = cap_info(finder("TEXT", "ttxt", 0), "x");
  // Cut to 30 bytes, below the CAP record's fixed part.
  short_cap.resize(30);
  const bad_case cases[] = {
      {"AppleDouble shorter than its header", MAC_ROW_DOUBLE, "%a.txt", bytes(20, 0)},
      {"AppleDouble with a wrong magic", MAC_ROW_DOUBLE, "%a.txt", [&] {
         bytes b = header_only;
         put32(b, 0, 0x00051600);
         return b;
       }()},
      {"AppleDouble entry beyond the file", MAC_ROW_DOUBLE, "%a.txt", beyond},
      {"AppleDouble entry count beyond the file", MAC_ROW_DOUBLE, "%a.txt", count_overflow},
      {"CAP shorter than its fixed part", MAC_ROW_CAP, ".finderinfo/a.txt", short_cap},
      {"EtherShare shorter than its header", MAC_ROW_ETHERSHARE, ".rsrc/a.txt", bytes(100, 1)},
      {"SFM with a wrong signature", MAC_ROW_SFM, "a.txt:Afp_AfpInfo", bytes(60, 'A')},
  };
  // The warning is printed only above verbosity 2.
  mutable_settings().verbosity = 3;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    new_case(c.label);
    write("a.txt", kData);
    std::string info_path = write(c.info_file, c.content);
    init(1u << c.row);
    mac_info info;
    ::testing::internal::CaptureStderr();
    // With known_row 0 the first selected row whose info file exists answers even when its reader
    // refuses the file; run_reader then gives the defaults and returns 0.
    EXPECT_EQ(mac_file_info(path("a.txt"), "a.txt", 0, info), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "warning: " + info_path + " doesn't appear to be a " + mac_format_row(c.row).description + " file\n");
    EXPECT_EQ(std::string(info.type, 4), "TEXT");
    EXPECT_EQ(std::string(info.creator, 4), "unix");
    EXPECT_EQ(info.hfs_name, "a.txt");
    EXPECT_FALSE(info.resource_fork.known);
  }
  // At the default verbosity nothing is printed.
  mutable_settings().verbosity = 1;
  mac_info info;
  ::testing::internal::CaptureStderr();
  // This reads the last case's files again (the SFM one) and must stay silent.
  mac_file_info(path("a.txt"), "a.txt", 0, info);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// MacBinary and AppleSingle files whose forks lie outside the file are
// plain files: their lengths are never trusted.
TEST_F(Apple, InFileFormatsWithForksOutsideTheFileArePlainFiles) {
  bytes long_data = macbinary("n", "APPL", "MACS", 0, kData, kRsrc);
  // The data-fork length field goes up to 0x7FFFFFFF, far beyond the file.
  put32(long_data, 83, 0x7FFFFFFF);
  bytes long_rsrc = macbinary("n", "APPL", "MACS", 0, kData, kRsrc);
  put32(long_rsrc, 87, 0xFFFFFFFF);
  bytes negative_entry = apple_file(0x00051600, 0x00010000, {{9, finder("TEXT", "ttxt", 0)}, {2, kRsrc}});
  // The resource entry's length becomes 0xFFFFFFFF, -1 read as a signed value.
  put32(negative_entry, 26 + 12 + 8, 0xFFFFFFFF);
  bytes truncated = macbinary("n", "APPL", "MACS", 0, kData, kRsrc);
  truncated.resize(100);
  const std::pair<const char*, bytes> cases[] = {
      {"MacBinary data fork too long", long_data},
      {"MacBinary resource fork too long", long_rsrc},
      {"MacBinary shorter than its header", truncated},
      {"AppleSingle fork length -1", negative_entry},
      {"empty file", {}},
  };
  // One init serves every case: these rows keep no cached tables between files.
  init(1u << MAC_ROW_MACBINARY | 1u << MAC_ROW_SINGLE);
  for (const auto& [label, content] : cases) {
    SCOPED_TRACE(label);
    new_case(label);
    std::string file = write("f", content);
    std::string resource;
    // An empty file reads no header bytes, and mac_find_resource returns 0 before trying any
    // check.
    EXPECT_EQ(mac_find_resource(file, "f", resource), 0u);
  }
}

TEST_F(Apple, MetadataThatIsADirectoryOrALinkIsNotUsed) {
  new_case("links");
  write("a.txt", kData);
  write("b.txt", kData);
  mkdir(path(".AppleDouble").c_str(), 0755);
  // A folder where the header belongs, and below a symbolic link to a valid header:
  // mac_file_usable accepts neither, so the defaults apply in both cases.
  mkdir(path(".AppleDouble/a.txt").c_str(), 0755);  // a directory where the header should be
  std::string real = write("elsewhere", apple_file(0, 0x00010000, {{9, finder("LINK", "link", 0)}, {2, kRsrc}}));
  ASSERT_EQ(symlink(real.c_str(), path(".AppleDouble/b.txt").c_str()), 0);
  init(1u << MAC_ROW_NETATALK);
  for (const char* name : {"a.txt", "b.txt"}) {
    SCOPED_TRACE(name);
    std::string resource;
    EXPECT_EQ(mac_find_resource(path(name), name, resource), 0u);
    mac_info info;
    EXPECT_EQ(mac_file_info(path(name), name, 0, info), 0u);
    EXPECT_EQ(std::string(info.type, 4), "TEXT");
  }
}

// CAP found the resource file, but its info file is invalid; AppleDouble
// answers. Its fork location belongs to its own header, not to the CAP
// resource file that became the associated entry.
TEST_F(Apple, AForkLocationOnlyAppliesToTheFileItWasReadFrom) {
  new_case("mixed");
  write("a.txt", kData);
  // Ten zero bytes: a CAP info file that exists but that the reader rejects; mac_find_resource
  // checks only that the files are usable, so CAP still wins by table order.
  write(".finderinfo/a.txt", bytes(10, 0));
  write(".resource/a.txt", kRsrc);
  write("%a.txt", apple_file(0x00051607, 0x00020000, {{9, finder("DBLt", "DBLc", 0)}, {2, text_bytes("other")}}));
  init(kAllRows);
  std::string resource;
  ASSERT_EQ(mac_find_resource(path("a.txt"), "a.txt", resource), uint32_t(MAC_ROW_CAP));
  mac_info info;
  // The CAP reader fails on the known row, so the loop moves on to AppleDouble; CAP is not a
  // container row, so no fork location is kept.
  EXPECT_EQ(mac_file_info(path("a.txt"), "a.txt", MAC_ROW_CAP, info), uint32_t(MAC_ROW_DOUBLE));
  EXPECT_EQ(std::string(info.type, 4), "DBLt");
  EXPECT_FALSE(info.resource_fork.known);  // the whole .resource/a.txt
  // Without an associated entry no fork location is given either.
  info = mac_info{};
  // Without a known row the loop stops at the first usable info file, CAP's invalid one, so
  // nothing from %a.txt is used.
  EXPECT_EQ(mac_file_info(path("a.txt"), "a.txt", 0, info), 0u);  // CAP's invalid file answers first
  EXPECT_FALSE(info.resource_fork.known);
}

TEST_F(Apple, EtherShareResourceForkOf4GiBOrMoreIsRefused) {
  new_case("huge");
  write("a.txt", kData);
  std::string info_path = write(".rsrc/a.txt", ethershare(finder("PICT", "8BIM", 0), 1, 2, {}));
  // A sparse file: 512 header bytes and a 4 GiB resource fork.
  ASSERT_EQ(truncate(info_path.c_str(), off_t(512) + (off_t(1) << 32)), 0);
  init(1u << MAC_ROW_ETHERSHARE);
  mac_info info;
  // The reader accepts the file, but its 4 GiB fork is over kMaxForkLength (4294967295), so
  // run_reader rejects it; EtherShare is a container row, so the fork becomes known and empty.
  EXPECT_EQ(mac_file_info(path("a.txt"), "a.txt", MAC_ROW_ETHERSHARE, info), 0u);
  // The .rsrc file is no usable fork: the resource fork is empty (so the
  // associated entry goes), not the whole 4 GiB file.
  EXPECT_TRUE(info.resource_fork.known);
  EXPECT_EQ(info.resource_fork.length, 0u);
  // One byte less gives a fork of exactly 4294967295 bytes, which the length check still accepts.
  ASSERT_EQ(truncate(info_path.c_str(), off_t(512) + (off_t(1) << 32) - 1), 0);
  EXPECT_EQ(mac_file_info(path("a.txt"), "a.txt", MAC_ROW_ETHERSHARE, info), uint32_t(MAC_ROW_ETHERSHARE));
  EXPECT_EQ(info.resource_fork.length, (uint64_t(1) << 32) - 1);
}

TEST_F(Apple, DatesAndIconPositions) {
  new_case("dates");
  write("a.txt", kData);
  write("%a.txt", apple_file(0x00051607, 0x00020000, {{8, dates(kY2kDate, kY2kDate + 60)},
                                                      {9, finder("TEXT", "ttxt", 0x0100, 12, -34)}}));
  write(".finderinfo/a.txt", cap_info(finder("TEXT", "ttxt", 0x0100, 5, 6), "", kMacDate, kMacDate + 1, 0x03));
  for (bool icons : {false, true}) {
    SCOPED_TRACE(icons ? "-icon-position" : "no -icon-position");
    mutable_settings().icon_position = icons;
    // mac_init copies settings.icon_position into the reader options, so it must run after the
    // setting changes.
    init(1u << MAC_ROW_DOUBLE);
    mac_info info;
    ASSERT_EQ(mac_file_info(path("a.txt"), "a.txt", 0, info), uint32_t(MAC_ROW_DOUBLE));
    EXPECT_EQ(info.create_date, kUnixDate);
    EXPECT_EQ(info.modify_date, kUnixDate + 60);
    EXPECT_EQ(info.finder_flags, icons ? 0x0100 : 0);
    EXPECT_EQ(info.icon_vertical, icons ? 12 : 0);
    EXPECT_EQ(info.icon_horizontal, icons ? -34 : 0);
    // Both metadata files sit in the one folder; selecting only CAP makes the CAP record answer.
    init(1u << MAC_ROW_CAP);
    info = mac_info{};
    ASSERT_EQ(mac_file_info(path("a.txt"), "a.txt", 0, info), uint32_t(MAC_ROW_CAP));
    EXPECT_EQ(info.create_date, kUnixDate);
    EXPECT_EQ(info.modify_date, kUnixDate + 1);
    EXPECT_EQ(info.finder_flags, icons ? 0x0100 : 0);
  }
}

TEST_F(Apple, DirectoryInformation) {
  new_case("dirs");
  mkdir(path("folder").c_str(), 0755);
  mkdir(path("plain").c_str(), 0755);
  // Folder Finder info: per the expectations, offsets 0 to 6 come back as the window rectangle, 8
  // as the flags, 10 as the icon position, 14 as the view and 16 to 18 as dir_extra.
  bytes dinfo(32, 0);
  put16(dinfo, 0, 10);  // window rectangle
  put16(dinfo, 2, 20);
  put16(dinfo, 4, 300);
  put16(dinfo, 6, 400);
  put16(dinfo, 8, 0x4100);  // flags
  put16(dinfo, 10, 7);
  put16(dinfo, 12, 8);
  put16(dinfo, 14, 0x0200);  // view
  put16(dinfo, 16, 1);
  put16(dinfo, 18, 2);
  // Netatalk keeps a folder's header inside the folder, at .AppleDouble/.Parent, which
  // mac_dir_info builds for this row alone.
  write("folder/.AppleDouble/.Parent", apple_file(0, 0x00010000, {{9, dinfo}, {3, text_bytes("Folder")}}));
  mutable_settings().icon_position = true;
  init(1u << MAC_ROW_NETATALK);
  mac_info info;
  ASSERT_EQ(mac_dir_info(path("folder"), "folder", info), uint32_t(MAC_ROW_NETATALK));
  EXPECT_EQ(info.hfs_name, "Folder");
  EXPECT_EQ(info.finder_flags, 0x4100);
  EXPECT_EQ(info.window[0], 10);
  EXPECT_EQ(info.window[3], 400);
  EXPECT_EQ(info.icon_vertical, 7);
  EXPECT_EQ(info.view, 0x0200);
  EXPECT_EQ(info.dir_extra[1], 2);
  info = mac_info{};
  // No .Parent file, and Netatalk is the only row, so the defaults apply and the answer is 0.
  EXPECT_EQ(mac_dir_info(path("plain"), "plain", info), 0u);
  EXPECT_EQ(info.hfs_name, "plain");
  // A trailing "/" changes nothing; a made directory without a source path
  // has no metadata (and reads nothing at the host's root).
  info = mac_info{};
  init(1u << MAC_ROW_NETATALK);
  EXPECT_EQ(mac_dir_info(path("folder") + "/", "folder", info), uint32_t(MAC_ROW_NETATALK));
  EXPECT_EQ(info.hfs_name, "Folder");
  // An empty path means no source, so nothing is looked up and the name is used as the HFS name.
  EXPECT_EQ(mac_dir_info("", "made", info), 0u);
  EXPECT_EQ(info.hfs_name, "made");
  // With "-probe" the "MacOS X HFS" row is the folders' answer of last resort.
  init(kAllRows);
  // The MacOS X HFS row is skipped in the search and returned at the end, because none of the
  // other rows' files exist for "plain".
  EXPECT_EQ(mac_dir_info(path("plain"), "plain", info), uint32_t(MAC_ROW_OSX_HFS));
  // A CAP folder record needs its name.
  write(".finderinfo/plain", cap_info(finder("", "", 0x0400), ""));
  init(1u << MAC_ROW_CAP);
  ::testing::internal::CaptureStderr();
  // The CAP reader rejects a folder record with an empty name; no warning is printed for folders,
  // whatever the verbosity.
  EXPECT_EQ(mac_dir_info(path("plain"), "plain", info), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no warning for folders
}

TEST_F(Apple, ExchangeSkipsTheRestOfEachCluster) {
  new_case("cluster");
  std::vector<bytes> records;
  for (int i = 0; i < 13; i++) {
    std::string n = "F" + std::to_string(i);
    // File i gets type "T" plus i mod 10, so F12 gets "T2xx".
    records.push_back(exchange_record("Mac " + n, n, "", finder("T" + std::to_string(i % 10) + "xx", "CCCC", 0)));
  }
  // The table's cluster size has to match cluster_size in the settings, or the reader would skip
  // to the wrong offsets.
  write("FINDER.DAT", exchange_table(records, 1024));  // records 12 and 13 are 12 bytes apart
  write("f11", kData);
  write("f12", kData);
  // Only f12 has a resource file; f11 still answers, because mac_file_info requires only
  // FINDER.DAT to be usable.
  write("RESOURCE.FRK/f12", kRsrc);
  mutable_settings().cluster_size = 1024;
  init(1u << MAC_ROW_EXCHANGE_UPPER);
  mac_info info;
  ASSERT_EQ(mac_file_info(path("f12"), "f12", 0, info), uint32_t(MAC_ROW_EXCHANGE_UPPER));
  EXPECT_EQ(info.hfs_name, "Mac F12");
  EXPECT_EQ(std::string(info.type, 4), "T2xx");
  ASSERT_EQ(mac_file_info(path("f11"), "f11", 0, info), uint32_t(MAC_ROW_EXCHANGE_UPPER));
  EXPECT_EQ(info.hfs_name, "Mac F11");
  // Without a cluster size (a quiet run, where the driver gives none) the
  // clusters are 512 bytes: record 6 follows 52 skipped bytes.
  write("FINDER.DAT", exchange_table(records, 512));
  // path("") is the case folder with its trailing "/", so this drops the table cached under its
  // FINDER.DAT before the file is rewritten.
  mac_forget_dir(path(""));
  // 0 makes mac_init use the 512-byte default, which matches the rewritten table.
  mutable_settings().cluster_size = 0;
  init(1u << MAC_ROW_EXCHANGE_UPPER);
  ASSERT_EQ(mac_file_info(path("f12"), "f12", 0, info), uint32_t(MAC_ROW_EXCHANGE_UPPER));
  EXPECT_EQ(info.hfs_name, "Mac F12");
  // A file the table does not know gets the defaults, without a warning.
  write("other", kData);
  // A name missing from the table is quiet: no warning, just the defaults and 0.
  EXPECT_EQ(mac_file_info(path("other"), "other", 0, info), 0u);
  EXPECT_EQ(info.hfs_name, "other");
  mac_forget_dir(path(""));
}

TEST_F(Apple, RootInfoReadsTheNamedFile) {
  new_case("root");
  bytes dinfo(32, 0);
  put16(dinfo, 8, 0x0400);
  std::string file = write("root.info", apple_file(0x00051607, 0x00020000, {{9, dinfo}, {3, text_bytes("Disk")}}));
  // The same file is given to each selected row in table order: CAP rejects the AppleDouble
  // header, then AppleDouble reads it.
  init(1u << MAC_ROW_CAP | 1u << MAC_ROW_DOUBLE);
  mac_info info;
  EXPECT_EQ(mac_root_info(file, info), uint32_t(MAC_ROW_DOUBLE));
  EXPECT_EQ(info.hfs_name, "Disk");
  EXPECT_EQ(info.finder_flags, 0x0400);
}

TEST_F(Apple, PrintInfoAboveVerbosityTwo) {
  mac_info info;
  info.hfs_name = "Mac Name";
  std::memcpy(info.type, "TEXT", 4);
  std::memcpy(info.creator, "ttxt", 4);
  mutable_settings().verbosity = 3;
  ::testing::internal::CaptureStderr();
  // The file-type line shows the row's description from the format table.
  mac_print_info("src/a.txt", "A.TXT;1", MAC_ROW_DOUBLE, info);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Name: src/a.txt\n\tFile type: AppleDouble\n\tHFS Name: Mac Name\n\tISO Name: A.TXT;1\n"
            "\tCREATOR: ttxt\n\tTYPE:\tTEXT\n");
  // At verbosity 2 mac_print_info returns before printing anything.
  mutable_settings().verbosity = 2;
  ::testing::internal::CaptureStderr();
  mac_print_info("src/a.txt", "A.TXT;1", MAC_ROW_DOUBLE, info);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A file system in which "/virtual/NAME" exists only for the program: the
// layer must find and read metadata through the run's source file system.
class virtual_fs : public posix_source_fs {
 public:
  // real_dir_ is the case folder, which ends with "/".
  explicit virtual_fs(std::string real_dir) : real_dir_(std::move(real_dir)) {}
  int stat(int dir_fd, const char* path, struct stat* out) override {
    return posix_source_fs::stat(dir_fd, real(path).c_str(), out);
  }
  int lstat(int dir_fd, const char* path, struct stat* out) override {
    return posix_source_fs::lstat(dir_fd, real(path).c_str(), out);
  }
  int access(int dir_fd, const char* path, int mode) override {
    return posix_source_fs::access(dir_fd, real(path).c_str(), mode);
  }
  int open(int dir_fd, const char* path, int flags) override {
    return posix_source_fs::open(dir_fd, real(path).c_str(), flags);
  }

 private:
  std::string real(const char* path) const {
    std::string p = path;
    // "/virtual/a.txt" keeps "/a.txt" after its 8-character prefix and maps into the case folder
    // (the doubled slash does no harm); any other path gets "/nonexistent" in front and is not
    // found.
    return p.rfind("/virtual/", 0) == 0 ? real_dir_ + p.substr(8) : "/nonexistent" + p;
  }
  std::string real_dir_;
};

TEST_F(Apple, FilesAreReachedThroughTheRunsFileSystem) {
  new_case("virtual");
  write("a.txt", kData);
  write("%a.txt", apple_file(0x00051607, 0x00020000, {{9, finder("VIRT", "vfsc", 0)}, {2, kRsrc}}));
  write("m.bin", macbinary("Mac", "APPL", "MACS", 0, kData, kRsrc));
  virtual_fs fs(path(""));
  // The layer's file reads go through the_run.fs; it is reset at the end so other tests use the
  // default file system.
  the_run.fs = &fs;
  init(1u << MAC_ROW_DOUBLE | 1u << MAC_ROW_MACBINARY);
  std::string resource;
  EXPECT_EQ(mac_find_resource("/virtual/a.txt", "a.txt", resource), uint32_t(MAC_ROW_DOUBLE));
  // The resource path is built from the given path, so it stays in the virtual namespace.
  EXPECT_EQ(resource, "/virtual/%a.txt");
  mac_info info;
  EXPECT_EQ(mac_file_info("/virtual/a.txt", "a.txt", MAC_ROW_DOUBLE, info), uint32_t(MAC_ROW_DOUBLE));
  EXPECT_EQ(std::string(info.type, 4), "VIRT");
  // MacBinary's header check also reads the data file through the run's file system.
  EXPECT_EQ(mac_find_resource("/virtual/m.bin", "m.bin", resource), uint32_t(MAC_ROW_MACBINARY));
  // The real paths are not the ones the run sees.
  EXPECT_EQ(mac_find_resource(path("a.txt"), "a.txt", resource), 0u);
  the_run.fs = nullptr;
}

}  // namespace
