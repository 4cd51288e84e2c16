// Character sets loaded from mapping files: lines of "code unicode" in
// hexadecimal, "#" starting a comment.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diag/line_reader.h"

#include "names/charset.h"

namespace {

// The longest piece of a line parsed at once; longer lines come in pieces.
constexpr size_t kPieceBytes = 1023;

// The names of the sets loaded from files, until forget_charset_files.
std::vector<std::string>& loaded_names() {
  static std::vector<std::string> names;
  return names;
}

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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

// Enters the file's mappings into table; true when a line defined one. A
// line beyond the bound or a read error ends the run.
bool read_mappings(std::FILE* file, const char* path, uint16_t (&table)[256]) {
  bool defined = false;
  std::string line;
  unsigned long number = 0;
  line_status status;
  while ((status = read_bounded_line(file, line)) == line_status::line) {
    number++;
    // A line is taken in pieces of kPieceBytes, each read like a line of its
    // own, except that a comment runs on to the end of the whole line.
    for (size_t at = 0; at < line.size(); at += kPieceBytes) {
      std::string piece = line.substr(at, kPieceBytes);
      piece.resize(std::min(piece.find('#'), piece.size()));
      unsigned long code, value;
      bool comment = piece.size() < std::min(kPieceBytes, line.size() - at);
      if (parse_pair(piece.c_str(), &code, &value) && code <= 0xFF && value <= 0xFFFF) {
        table[code] = uint16_t(value);
        defined = true;
      }
      if (comment) break;
    }
  }
  if (status != line_status::end) fatal_unreadable_line(status, path, number + 1, "Cannot read %s\n");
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
    if (!read_mappings(file.get(), path, set->to_unicode)) return -1;
    set->name = path;
    build_from_unicode(set.get());
    loaded_names().push_back(path);
    if (register_charset(set.get()) != 0) return -1;
    set.release();  // the registry keeps it for the rest of the run
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void forget_charset_files() {
  for (const std::string& name : loaded_names()) delete unregister_charset(name.c_str());
  loaded_names().clear();
}
