/*
 * Tests for reading a previous session through read_old_records, old_session_root,
 * old_rr_signatures and old_rr_compare, run on images built in memory by old_test_image. Each test
 * writes sectors, directory records and System Use entries into the image, reads them through a
 * memory source and checks the decoded records, their names and table text, or the fault and its
 * detail text. The hostile, failing-read and descriptor cases each build a fresh image per case,
 * so a mutation never carries into the next case.
 */
#include "multi/old_reader.h"

#include <gtest/gtest.h>

#include "multi/old_test_image.h"
#include "iso9660/date.h"

namespace {

constexpr uint8_t kFile = 0;
constexpr uint8_t kDir = dr::kFlagDirectory;

// The part of an old_record that naming decides: the name, whether NM supplied it, and the text
// taken from the translation table.
struct named {
  std::string name;
  bool from_nm;
  std::string table_text;
  bool operator==(const named&) const = default;
};

std::ostream& operator<<(std::ostream& out, const named& n) {
  return out << "{" << n.name << ", " << n.from_nm << ", " << n.table_text << "}";
}

// Reads the directory described by a record for sector dir (20 by default) and keeps only its
// naming; a fault is reported through EXPECT_TRUE and yields whatever records were already
// appended.
std::vector<named> names_of(old_test_image& image, bool no_rr, uint32_t dir = 20) {
  memory_sector_source source = image.source();
  std::vector<old_record> records;
  old_read_options options;
  options.no_rr = no_rr;
  old_status status = read_old_records(source, old_test_image::dir_record(dir).data(), options, records);
  EXPECT_TRUE(status.ok()) << status.detail;
  std::vector<named> out;
  for (const old_record& r : records) out.push_back({r.name, r.name_from_nm, r.table_text});
  return out;
}

// Where old names come from: the first NM entry (also in a continuation
// area), else the old translation table, else the identifier without its
// version; "." and ".." by their identifiers whatever NM says.
TEST(OldNames, ComeFromNmThenTableThenIdentifier) {
  // Growing the image to sector 40 gives it 41 sectors, so the extents at 21 to 36 all lie inside
  // it.
  old_test_image image;
  image.sector(40);
  // Identifiers of one byte, 0 and 1, are "." and ".."; the first carries an NM entry, which the
  // expectation shows is ignored for it.
  image.record(20, std::string(1, '\0'), 20, 2048, kDir, nm_entry("", 0x02));
  image.record(20, std::string(1, '\1'), 20, 2048, kDir);
  image.record(20, "LONG_NAM.TXT;1", 30, 5, kFile, nm_entry("long name.txt"));
  // Two NM entries, the first flagged 0x01: only the first entry's text becomes the name.
  image.record(20, "SPLIT.TXT;1", 31, 5, kFile, join({nm_entry("first", 0x01), nm_entry("second")}));
  image.record(20, "FROMTBL.TXT;1", 32, 5, kFile);
  image.record(20, "PLAIN.TXT;1", 33, 5, kFile);
  image.record(20, "INCE.TXT;1", 34, 5, kFile, ce_entry(21, 100, 14));
  image.record(20, "BOTH.TXT;1", 35, 5, kFile, nm_entry("rock"));
  image.record(20, "SLASH.TXT;1", 36, 5, kFile, nm_entry("a/b"));
  image.record(20, "TRANS.TBL;1", 22, 200, kFile);
  std::memcpy(image.sector(21) + 100, nm_entry("continued").data(), 14);
  // Table lines name a record by its identifier, then a tab and the long name. BOTH also has NM,
  // SLASH gives a name with a slash, and PLAIN gives an empty one.
  image.text(22,
             "F FROMTBL.TXT;1                         \tfrom table.txt\n"
             "F BOTH.TXT;1                            \tboth table.txt\n"
             "F SLASH.TXT;1                           \tslash/table\n"
             "F PLAIN.TXT;1                           \t\n");
  // NM wins over the table for BOTH, yet its table_text is still kept. A slash in either NM or the
  // table falls back to the identifier. An empty table name yields no table_text, and TRANS.TBL
  // itself is named by its identifier.
  EXPECT_EQ(names_of(image, false),
            (std::vector<named>{{".", false, ""},
                                {"..", false, ""},
                                {"long name.txt", true, ""},
                                {"first", true, ""},
                                {"from table.txt", false, "F\tfrom table.txt\n"},
                                {"PLAIN.TXT", false, ""},
                                {"continued", true, ""},
                                {"rock", true, "F\tboth table.txt\n"},
                                {"SLASH.TXT", false, ""},
                                {"TRANS.TBL", false, ""}}));
  // Without Rock Ridge the table names what it lists.
  std::vector<named> plain = names_of(image, true);
  // With no_rr, NM is ignored: LONG_NAM.TXT has no table line, so its identifier without ";1" is
  // used.
  EXPECT_EQ(plain[2], (named{"LONG_NAM.TXT", false, ""}));
  EXPECT_EQ(plain[7], (named{"both table.txt", false, "F\tboth table.txt\n"}));
}

TEST(OldNames, LongIdentifierIsCutTo37InTheRecord) {
  old_test_image image;
  image.sector(40);
  // 38 letters plus ";1" make a 40-byte identifier, longer than the 37 bytes the stored record
  // keeps.
  std::string forty(38, 'A');
  forty += ";1";
  image.record(20, forty, 30, 5, kFile);
  memory_sector_source source = image.source();
  std::vector<old_record> records;
  ASSERT_TRUE(read_old_records(source, old_test_image::dir_record(20).data(), {}, records).ok());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record[dr::kNameLength], 37);
  // Read as a C string, this works only because the name area after the 37 kept bytes is zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].record + dr::kName)), std::string(37, 'A'));
  EXPECT_EQ(records[0].identifier, forty);
  // The name comes from the whole identifier, so it keeps all 38 letters, minus only the version.
  EXPECT_EQ(records[0].name, std::string(38, 'A'));
}

TEST(OldNames, XaRecordIsSkipped) {
  old_test_image image;
  image.sector(40);
  // A 14-byte entry with "XA" at bytes 6 and 7 is a leading CD-XA record; the NM after it must
  // still be found.
  std::vector<uint8_t> xa(14);
  xa[6] = 'X';
  xa[7] = 'A';
  image.record(20, "XA.TXT;1", 30, 5, kFile, join({xa, nm_entry("xa name")}));
  std::vector<named> names = names_of(image, false);
  EXPECT_EQ(names[0].name, "xa name");
}

// A previous session that is garbage, truncated or hostile: each fault is
// reported as a value with what was wrong; nothing is read outside the image.
TEST(OldReader, HostileSessionsAreFaults) {
  // One hostile image: a mutation applied to a valid base image, the fault expected, and a piece
  // of the detail text that must appear.
  struct hostile {
    const char* what;
    void (*make)(old_test_image&);
    old_fault fault;
    const char* detail;
  };
  const hostile cases[] = {
      {"record length 1", [](old_test_image& i) { i.sector(20)[0] = 1; }, old_fault::structure, "byte 0: directory record length 1 is shorter than the 34-byte minimum"},
      {"record length 255 across the sector end",
       [](old_test_image& i) {
         // Fills sector 20 with 34-byte records (33 fixed bytes plus a one-byte name) at 0, 34 and
         // so on up to 2006 (59 × 34). The record at 2006 claims 255 bytes, which would end at
         // 2261, past 2048.
         for (uint32_t at = 0; at <= 2006; at += 34) {
           i.sector(20)[at] = at == 2006 ? 255 : 34;
           i.sector(20)[at + dr::kNameLength] = 1;
           i.sector(20)[at + dr::kName] = 'B';
         }
       },
       old_fault::structure, "byte 2006: directory record of 255 bytes runs past its sector"},
      {"identifier longer than its record",
       [](old_test_image& i) { i.sector(20)[dr::kNameLength] = 200; }, old_fault::structure, "identifier of 200 bytes does not fit a directory record of 36 bytes"},
      {"file beyond the end", [](old_test_image& i) { i.record(20, "F;1", 40, 2049, kFile); }, old_fault::structure,
       "a file of 2049 bytes at sector 40 (in the directory at sector 20) lies beyond the end of the image "
       "(41 sectors)"},
      {"directory beyond the end", [](old_test_image& i) { i.bytes.resize(10 * kOldSectorSize); }, old_fault::read,
       "beyond the end of the image (10 sectors)"},
      {"SUSP entry length 0",
       [](old_test_image& i) {
         // NM("x") takes 6 bytes and PX 36, 42 in all; byte 42 − 34 = 8 is the length byte of PX,
         // which lies at offset 2 of the PX entry starting at 6.
         auto area = join({nm_entry("x"), susp_entry("PX", std::vector<uint8_t>(32))});
         area[area.size() - 34] = 0;
         i.record(20, "C;1", 32, 1, kFile, area);
       },
       old_fault::rr_name, "entry PX of length 0"},
      {"first SUSP entry length 0 (bad XA disc)",
       [](old_test_image& i) {
         auto area = susp_entry("PX", std::vector<uint8_t>(32));
         // The length byte of the area's first entry: a zero there gives rr_illegal, not the
         // rr_name of a later zero.
         area[2] = 0;
         i.record(20, "C;1", 32, 1, kFile, area);
       },
       old_fault::rr_illegal, "a System Use area begins with an entry of length 0"},
      {"continuation beyond the end", [](old_test_image& i) { i.record(20, "C;1", 32, 1, kFile, ce_entry(900, 0, 20)); },
       old_fault::read, "continuation area at sector 900 lies beyond"},
      {"continuation leaving its sector",
       [](old_test_image& i) { i.record(20, "C;1", 32, 1, kFile, ce_entry(21, 2040, 28)); }, old_fault::rr_name,
       "offset 2040, of 28 bytes leaves its sector"},
      {"continuation loop",
       [](old_test_image& i) {
         // The CE entry at sector 21, offset 64 points back at itself, so the chain would never
         // end.
         i.record(20, "C;1", 32, 1, kFile, ce_entry(21, 64, 28));
         std::memcpy(i.sector(21) + 64, ce_entry(21, 64, 28).data(), 28);
       },
       old_fault::rr_name, "loop (sector 21, offset 64 is reached twice)"},
      {"continuation chain too long",
       [](old_test_image& i) {
         i.record(20, "C;1", 32, 1, kFile, ce_entry(21, 0, 28));
         // Sixty 28-byte CE entries, each pointing to the next at 28·(k+1): a chain that ends only
         // after more than the 32 areas the reader allows.
         for (uint32_t k = 0; k < 60; k++) std::memcpy(i.sector(21) + 28 * k, ce_entry(21, 28 * (k + 1), 28).data(), 28);
       },
       old_fault::rr_name, "more than 32 continuation areas"},
      {"bad Rock Ridge version",
       [](old_test_image& i) { i.record(20, "C;1", 32, 1, kFile, susp_entry("NM", {0, 'x'}, 7)); },
       old_fault::rr_name, "bad Rock Ridge version"},
      {"record length running past the entries into zero bytes",
       [](old_test_image& i) {
         // record() returns the record's byte offset in sector 20. Adding 8 to its length byte
         // makes the 6-byte NM area a 14-byte one whose last 8 bytes are zero.
         uint32_t at = i.record(20, "Z;1", 32, 1, kFile, nm_entry("z"));
         i.sector(20)[at] = uint8_t(i.sector(20)[at] + 8);
       },
       old_fault::rr_name, "System Use entry \\x00\\x00 of length 0 at byte 6 of a 14-byte area"},
      {"short CE entry",
       [](old_test_image& i) { i.record(20, "C;1", 32, 1, kFile, susp_entry("CE", {0, 0, 0, 0})); },
       old_fault::rr_name, "CE entry of length 8"},
      {"translation table beyond the end",
       [](old_test_image& i) { i.record(20, "TRANS.TBL;1", 5000, 100, kFile); }, old_fault::structure,
       "a file of 100 bytes at sector 5000"},
  };
  for (const hostile& c : cases) {
    SCOPED_TRACE(c.what);
    old_test_image image;
    // Base image for every case: one file record "A;1" at byte 0 of the directory at sector 20,
    // three bytes long, so the record is 36 bytes. Then sector 40 gives 41 sectors.
    image.record(20, "A;1", 30, 1, kFile);
    image.sector(40);
    c.make(image);
    memory_sector_source source = image.source();
    std::vector<old_record> records;
    // Each case must come back as a fault value from the same directory read; a crash or an
    // out-of-image read would fail the run instead.
    old_status status = read_old_records(source, old_test_image::dir_record(20).data(), {}, records);
    EXPECT_EQ(status.fault, c.fault);
    EXPECT_NE(status.detail.find(c.detail), std::string::npos) << status.detail;
  }
}

TEST(OldReader, FailedReadCarriesTheSourceText) {
  old_test_image image;
  // The directory at 20 holds a record whose CE points to sector 21. Failing sector 20 stops the
  // directory read, while failing 21 lets it pass and stops the continuation read.
  image.record(20, "C;1", 32, 1, kFile, ce_entry(21, 0, 20));
  image.sector(40);
  struct failing {
    uint32_t bad;
    const char* detail;
  };
  const failing cases[] = {
      {20, "reading a directory of 2048 bytes at sector 20 failed: Medium Error: unrecovered read error"},
      {21, "reading a continuation area at sector 21 failed: Medium Error: unrecovered read error"},
  };
  for (const failing& c : cases) {
    // A source over the same bytes whose read of sector c.bad fails with the given text; the
    // detail must carry it verbatim after what was being read.
    failing_source source(image.bytes, c.bad, "Medium Error: unrecovered read error");
    std::vector<old_record> records;
    old_status status = read_old_records(source, old_test_image::dir_record(20).data(), {}, records);
    EXPECT_EQ(status.fault, old_fault::read);
    EXPECT_EQ(status.read_kind, read_fault::failed);
    EXPECT_EQ(status.error_number, 5);
    EXPECT_EQ(status.detail, c.detail);
  }
}

TEST(OldReader, DirectoryLengthIsCapped) {
  old_test_image image;
  image.sector(40);
  memory_sector_source source = image.source();
  std::vector<old_record> records;
  // A root record claiming 0xFFFFFFF0 bytes is refused as structure before any read, since it
  // exceeds kOldDirectoryLimit; the detail echoes the size in decimal.
  old_status status =
      read_old_records(source, old_test_image::dir_record(20, 0xFFFFFFF0u).data(), {}, records);
  EXPECT_EQ(status.fault, old_fault::structure);
  EXPECT_NE(status.detail.find("claims 4294967280 bytes"), std::string::npos);
}

TEST(OldReader, DescriptorSearch) {
  struct search {
    const char* what;
    void (*make)(old_test_image&);
    old_fault fault;
    const char* detail;
  };
  // Each case starts from an image of 21 sectors, searched from sector 0. A descriptor at 16 is
  // found. Growing to sector 120 leaves no descriptor in sectors 0–99, and 31 sectors end the
  // search at sector 31 as a read fault.
  const search cases[] = {
      {"found at 16 from 0", [](old_test_image& i) { i.descriptor(16, 20); }, old_fault::none, ""},
      {"none in 100 sectors", [](old_test_image& i) { i.sector(120); }, old_fault::structure,
       "no primary volume descriptor in the 100 sectors from sector 0"},
      {"image ends first", [](old_test_image& i) { i.sector(30); }, old_fault::read,
       "the volume descriptor at sector 31 lies beyond the end of the image (31 sectors)"},
      {"block size 512",
       [](old_test_image& i) {
         i.descriptor(16, 20);
         put_both16(i.sector(16) + pvd::kLogicalBlockSize, 512);
       },
       old_fault::structure, "has logical block size 512, not 2048"},
      {"volume set of 2",
       [](old_test_image& i) {
         i.descriptor(16, 20);
         put_both16(i.sector(16) + pvd::kVolumeSetSize, 2);
       },
       old_fault::structure, "volume set size of 2"},
      {"root record length 0", [](old_test_image& i) {
         i.descriptor(16, 20);
         i.sector(16)[pvd::kRootRecord] = 0;
       },
       old_fault::structure, "root record of the descriptor at sector 16: directory record length 0"},
      {"root record length 255", [](old_test_image& i) {
         i.descriptor(16, 20);
         i.sector(16)[pvd::kRootRecord] = 255;
       },
       old_fault::structure, "root record of the descriptor at sector 16: directory record of 255 bytes"},
  };
  for (const search& c : cases) {
    SCOPED_TRACE(c.what);
    old_test_image image;
    image.sector(20);
    c.make(image);
    memory_sector_source source = image.source();
    // Only 34 bytes are given: old_session_root copies exactly the root directory record.
    uint8_t root[34] = {};
    old_status status = old_session_root(source, 0, root);
    EXPECT_EQ(status.fault, c.fault);
    if (c.fault == old_fault::none) {
      EXPECT_EQ(status.detail, "");
    } else {
      EXPECT_NE(status.detail.find(c.detail), std::string::npos) << status.detail;
    }
    if (status.ok()) {
      // descriptor(16, 20) wrote a root at sector 20, so the copied record must carry that extent.
      EXPECT_EQ(get_le32(root + dr::kExtent), 20u);
    }
  }
}

TEST(OldReader, SignaturesFollowContinuation) {
  old_test_image image;
  auto sp = susp_entry("SP", {0xBE, 0xEF, 0});
  auto area = join({sp, susp_entry("PX", std::vector<uint8_t>(32)), ce_entry(21, 8, 12)});
  std::memcpy(image.sector(21) + 8, susp_entry("TF", std::vector<uint8_t>(8)).data(), 12);
  memory_sector_source source = image.source();
  old_status status;
  EXPECT_EQ(old_rr_signatures(source, area.data(), uint32_t(area.size()), &status), 0x400u | 0x01u | 0x80u);
  EXPECT_TRUE(status.ok());
  // PX given version 3: the reader returns 0 for a bad version byte, whatever came before.
  auto bad = join({sp, susp_entry("PX", std::vector<uint8_t>(32), 3)});
  EXPECT_EQ(old_rr_signatures(source, bad.data(), uint32_t(bad.size()), &status), 0u);
}

// An old file is the same as the new one when the type in PX and the
// modification time in TF agree.
TEST(OldReader, CompareTypeAndModificationTime) {
  struct stat status = {};
  status.st_mode = S_IFREG | 0644;
  status.st_mtime = 1700000000;
  // A PX entry whose first 8 payload bytes hold the mode in both byte orders; the other 24 are
  // zero.
  auto px = [](uint32_t mode) {
    std::vector<uint8_t> payload(32);
    put_both32(payload.data(), mode);
    return susp_entry("PX", payload);
  };
  auto tf = [](time_t mtime) {
    std::vector<uint8_t> payload(1 + 7);
    // The TF flag byte 0x02 records one time, the modification time, as 7 bytes.
    payload[0] = 0x02;
    format_date7(payload.data() + 1, mtime);
    return susp_entry("TF", payload);
  };
  struct compare {
    std::vector<uint8_t> area;
    bool same, same_type;
  };
  // Permission bits differ but still count as the same. A directory against a regular file differs
  // in both. One second's difference in time keeps only the type.
  const compare cases[] = {
      {join({px(S_IFREG | 0600), tf(1700000000)}), true, true},
      {join({px(S_IFDIR | 0755), tf(1700000000)}), false, false},
      {join({px(S_IFREG | 0644), tf(1700000001)}), false, true},
  };
  old_test_image image;
  memory_sector_source source = image.source();
  for (const compare& c : cases) {
    bool same, same_type;
    ASSERT_TRUE(old_rr_compare(source, c.area, status, &same, &same_type).ok());
    EXPECT_EQ(same, c.same);
    EXPECT_EQ(same_type, c.same_type);
  }
}

}  // namespace
