// Character sets loaded from mapping files: lines of "code unicode" in
// hexadecimal, "#" starting a comment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "names/charset.h"

namespace {

// The longest piece of a line handled at once; longer lines come in pieces.
constexpr size_t kPieceBytes = 1023;

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the next piece of a line, up to kPieceBytes bytes or through the
// newline, into piece (zero-terminated). Returns the bytes read, 0 at the end.
size_t read_piece(std::FILE* file, char (&piece)[kPieceBytes + 1], bool* line_ends) {
  size_t length = 0;
  *line_ends = false;
  int c;
  while (length < kPieceBytes && (c = std::getc(file)) != EOF) {
    piece[length++] = char(c);
    if (c == '\n') {
      *line_ends = true;
      break;
    }
  }
  piece[length] = 0;
  return length;
}

// Two hexadecimal numbers at the start of text, each after optional white
// space, a sign and a "0x" (the numbers of "%x%x").
bool parse_pair(const char* text, unsigned long* code, unsigned long* value) {
  char* end;
  *code = std::strtoul(text, &end, 16);
  if (end == text) return false;
  const char* rest = end;
  *value = std::strtoul(rest, &end, 16);
  return end != rest;
}

// Enters the file's mappings into table; true when a line defined one.
bool read_mappings(std::FILE* file, uint16_t (&table)[256]) {
  char piece[kPieceBytes + 1];
  bool defined = false;
  bool in_comment = false;  // a comment began in an earlier piece of this line
  bool line_ends;
  while (size_t length = read_piece(file, piece, &line_ends)) {
    if (in_comment) piece[0] = 0;
    char* comment = static_cast<char*>(std::memchr(piece, '#', length));
    if (comment != nullptr) *comment = 0;
    in_comment = (in_comment || comment != nullptr) && !line_ends;
    unsigned long code, value;
    if (!parse_pair(piece, &code, &value) || code > 0xFF || value > 0xFFFF) continue;
    table[code] = uint16_t(value);
    defined = true;
  }
  return defined;
}

}  // namespace

int load_charset_file(const char* path) {
  if (path == nullptr || *path == 0) return -1;
  if (find_charset(path) != nullptr) return 0;
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path, "r"));
  if (file == nullptr) return -1;
  try {
    auto set = std::make_unique<charset>();
    // Control codes keep their values unless the file says otherwise.
    for (int code = 0; code < 0x20; code++) set->to_unicode[code] = uint16_t(code);
    set->to_unicode[0x7F] = 0x7F;
    if (!read_mappings(file.get(), set->to_unicode)) return -1;
    set->name = path;
    build_from_unicode(set.get());
    if (register_charset(set.get()) != 0) return -1;
    set.release();  // the registry keeps it for the rest of the run
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
