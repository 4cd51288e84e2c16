#include "hfs/mac_map.h"

#include <cstring>
#include <strings.h>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void skip_blanks(const std::string& text, size_t& at) {
  while (at < text.size() && blank(text[at])) at++;
}

bool word(const std::string& text, size_t& at, std::string& out) {
  skip_blanks(text, at);
  size_t start = at;
  while (at < text.size() && !blank(text[at])) at++;
  out.assign(text, start, at - start);
  return !out.empty();
}

// A delimiter, four characters, a delimiter.
bool quoted_code(const std::string& text, size_t& at, char (&out)[4]) {
  skip_blanks(text, at);
  if (at + 6 > text.size()) return false;
  for (size_t i = 0; i < 4; i++) {
    if (text[at + 1 + i] == '\n') return false;
    out[i] = text[at + 1 + i];
  }
  if (text[at + 5] == '\n') return false;
  at += 6;
  return true;
}

void copy_code(char (&out)[4], const std::string& text) {
  for (size_t i = 0; i < 4; i++) out[i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

map_line_kind parse_map_line(const std::string& whole_line, map_row& row) {
  std::string line = whole_line.substr(0, kMapLineMax);
  size_t at = 0;
  skip_blanks(line, at);
  if (at == line.size() || line[at] == '#') return map_line_kind::skipped;
  std::string unused;
  if (!word(line, at, row.extension) || !word(line, at, unused)) return map_line_kind::bad;
  if (!quoted_code(line, at, row.creator) || !quoted_code(line, at, row.type)) return map_line_kind::bad;
  skip_blanks(line, at);
  if (at == line.size()) return map_line_kind::bad;  // no description
  return map_line_kind::row;
}

void mac_mapping::reset(const std::string& creator, const std::string& type, uint16_t finder_flags) {
  rows_.clear();
  default_row_ = map_row{};
  default_row_.extension = "*";
  copy_code(default_row_.creator, creator);
  copy_code(default_row_.type, type);
  default_row_.finder_flags = finder_flags;
  last_ = 0;
  shortest_ = SIZE_MAX;
  matched_ = false;
}

void mac_mapping::add(const map_row& row) {
  if (row.extension == "*") {
    default_row_ = row;
    return;
  }
  rows_.push_back(row);
  if (row.extension.size() < shortest_) shortest_ = row.extension.size();
}

const map_row& mac_mapping::lookup(const std::string& name) {
  matched_ = false;
  if (rows_.empty() || name.size() < shortest_) return default_row_;
  for (size_t step = 0; step < rows_.size(); step++) {
    size_t i = (last_ + step) % rows_.size();
    const std::string& extension = rows_[i].extension;
    if (extension.size() > name.size()) continue;
    if (strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) != 0) continue;
    last_ = i;
    matched_ = true;
    return rows_[i];
  }
  return default_row_;
}
