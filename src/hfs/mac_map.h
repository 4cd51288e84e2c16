// The extension mapping file of "-map": file name endings to HFS creator,
// type and Finder flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct map_row {
  std::string extension;
  char creator[4] = {};
  char type[4] = {};
  uint16_t finder_flags = 0;
};

/// Longest line of a mapping file that is looked at.
inline constexpr size_t kMapLineMax = 258;

enum class map_line_kind {
  skipped,  ///< blank or a comment
  row,      ///< a mapping row
  bad,      ///< not all nine parts: "error scanning afpfile %s - continuing"
};

/// Reads one line: the extension, an unused word, the creator and the type
/// (four characters each between two one-character delimiters), then at
/// least one more character (the description).
map_line_kind parse_map_line(const std::string& line, map_row& row);

class mac_mapping {
 public:
  /// Makes the default row ("*", creator and type from the arguments).
  void reset(const std::string& creator, const std::string& type, uint16_t finder_flags);
  /// Adds a row; one with the extension "*" replaces the default row.
  void add(const map_row& row);
  /// The row for a file name: the rows are searched once round, starting
  /// at the row that matched last, for an extension equal (case aside) to
  /// the end of the name; the default row when none.
  const map_row& lookup(const std::string& name);
  /// Whether the name matched a row (not the default) in the last lookup.
  bool last_lookup_matched() const { return matched_; }
  size_t size() const { return rows_.size(); }
  const map_row& default_row() const { return default_row_; }

 private:
  std::vector<map_row> rows_;
  map_row default_row_;
  size_t last_ = 0;
  size_t shortest_ = SIZE_MAX;
  bool matched_ = false;
};
