#include "hfs/mac_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string codes(const map_row& row) { return std::string(row.creator, 4) + "/" + std::string(row.type, 4); }

TEST(MapLine, Parts) {
  struct line_case {
    const char* line;
    map_line_kind kind;
    const char* extension;
    const char* creator_type;
  };
  const line_case cases[] = {
      {".c Ascii 'CWIE' 'TEXT' C source\n", map_line_kind::row, ".c", "CWIE/TEXT"},
      {"  .pdf\tRaw \"CARO\" \"PDF \" Acrobat", map_line_kind::row, ".pdf", "CARO/PDF "},
      {"* Ascii '?*?*' '!!!!' Text File\n", map_line_kind::row, "*", "?*?*/!!!!"},
      {"\n", map_line_kind::skipped, "", ""},
      {"   \t\n", map_line_kind::skipped, "", ""},
      {"  # .c Ascii 'CWIE' 'TEXT' x\n", map_line_kind::skipped, "", ""},
      {".c Ascii 'CWIE' 'TEXT'\n", map_line_kind::bad, "", ""},  // no description: eight parts
      {".c Ascii 'CWIE'\n", map_line_kind::bad, "", ""},
      {".c Ascii 'CW'\n", map_line_kind::bad, "", ""},
      {".c\n", map_line_kind::bad, "", ""},
      {".c Ascii 'CWIE' 'TE\n", map_line_kind::bad, "", ""},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.line);
    map_row row;
    ASSERT_EQ(parse_map_line(c.line, row), c.kind);
    if (c.kind != map_line_kind::row) continue;
    EXPECT_EQ(row.extension, c.extension);
    EXPECT_EQ(codes(row), c.creator_type);
  }
  // Only the first 258 bytes of a line count.
  map_row row;
  EXPECT_EQ(parse_map_line(std::string(258, ' ') + ".c Ascii 'CWIE' 'TEXT' x\n", row), map_line_kind::skipped);
}

map_row row(const char* extension, const char* creator, const char* type) {
  map_row r;
  map_line_kind kind = parse_map_line(std::string(extension) + " x '" + creator + "' '" + type + "' d", r);
  EXPECT_EQ(kind, map_line_kind::row);
  return r;
}

TEST(Mapping, TheSearchStartsAtTheRowThatMatchedLast) {
  mac_mapping mapping;
  mapping.reset("unix", "TEXT", 0);
  mapping.add(row(".gz", "Gzip", "Gzip"));
  mapping.add(row(".tar.gz", "Tar ", "TARF"));
  EXPECT_EQ(codes(mapping.lookup("x.tar.gz")), "Gzip/Gzip");  // first row, from the start
  EXPECT_EQ(codes(mapping.lookup("y.TAR.GZ")), "Gzip/Gzip");  // stays on it, case aside
  mapping.lookup("only.tar.gz");
  EXPECT_EQ(codes(mapping.lookup("a")), "unix/TEXT");  // shorter than every extension
  EXPECT_FALSE(mapping.last_lookup_matched());
  mapping.reset("unix", "TEXT", 0);
  mapping.add(row(".tar.gz", "Tar ", "TARF"));
  mapping.add(row(".gz", "Gzip", "Gzip"));
  mapping.add(row(".tgz", "Tar ", "TGZ "));
  EXPECT_EQ(codes(mapping.lookup("b.gz")), "Gzip/Gzip");
  EXPECT_EQ(codes(mapping.lookup("x.tar.gz")), "Gzip/Gzip");  // the search starts at ".gz" now
  EXPECT_EQ(codes(mapping.lookup("c.tgz")), "Tar /TGZ ");
  EXPECT_EQ(codes(mapping.lookup("x.tar.gz")), "Tar /TARF");  // round the circle from ".tgz"
  EXPECT_TRUE(mapping.last_lookup_matched());
}

TEST(Mapping, StarReplacesTheDefaultRow) {
  mac_mapping mapping;
  mapping.reset("unix", "TEXT", 0);
  EXPECT_EQ(codes(mapping.lookup("anything")), "unix/TEXT");
  mapping.add(row("*", "!!!!", "BINA"));
  EXPECT_EQ(codes(mapping.lookup("anything")), "!!!!/BINA");
  EXPECT_EQ(mapping.size(), 0u);
}

}  // namespace
