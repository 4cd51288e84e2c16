// The run-control file: "NAME=value" lines that preset the identification
// texts before the command line is read.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/diag.h"
#include "diag/line_reader.h"
#include "driver/options/options.h"
#include "settings/settings.h"

namespace {

constexpr const char* kRcName = ".quorvelrc";
// Candidate paths longer than this are not tried.
constexpr std::size_t kMaxRcPath = 1000;
// Longer lines are read as several lines.
constexpr std::size_t kMaxRcLine = 255;

// A field the file may set. Values are cut to the width the value has on the
// disc (the descriptor field, or the four-character HFS code), so a long value
// can never spill over its field.
struct rc_field {
  const char* name;
  std::string settings_t::*value;
  std::size_t width;
};

constexpr rc_field rc_fields[] = {
    {"PREP", &settings_t::preparer, 128},
    {"PUBL", &settings_t::publisher, 128},
    {"APPI", &settings_t::appid, 128},
    {"COPY", &settings_t::copyright, 37},
    {"BIBL", &settings_t::biblio, 37},
    {"ABST", &settings_t::abstract_file, 37},
    {"VOLS", &settings_t::volset, 128},
    {"VOLI", &settings_t::volid, 32},
    {"SYSI", &settings_t::sysid, 32},
    {"HFS_TYPE", &settings_t::hfs_type, 4},
    {"HFS_CREATOR", &settings_t::hfs_creator, 4},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Opens a candidate when it is readable. Only a missing file passes silently.
std::FILE* open_candidate(const std::string& path) {
  std::FILE* stream = nullptr;
  if (access(path.c_str(), R_OK) == 0 && (stream = std::fopen(path.c_str(), "r")) != nullptr) return stream;
  if (errno != ENOENT) warn_errno("Cannot open '%s'.\n", path.c_str());
  return nullptr;
}

// The first candidate that opens, in the order: current directory,
// $QUORVELRC, $HOME, the program's directory.
std::FILE* find_rc_file(const char* program_path, std::string& path) {
  std::string candidates[4];
  std::size_t count = 0;
  candidates[count++] = kRcName;
  if (const char* env = std::getenv("QUORVELRC"); env != nullptr && std::strlen(env) <= kMaxRcPath) {
    candidates[count++] = env;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && std::strlen(home) + 12 <= kMaxRcPath) {
    candidates[count++] = std::string(home) + "/" + kRcName;
  }
  if (program_path != nullptr && std::strchr(program_path, '/') != nullptr &&
      std::strlen(program_path) + 13 <= kMaxRcPath) {
    const char* slash = std::strrchr(program_path, '/');
    candidates[count++] = std::string(program_path, slash + 1) + kRcName;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (std::FILE* stream = open_candidate(candidates[i])) {
      path = candidates[i];
      return stream;
    }
  }
  return nullptr;
}

// One "NAME = value" line. Names are letters and underscores, any case, and
// only the field's short name has to match: "VOLID" and "volid" set VOLI. The
// value starts after the blanks that follow "=" and keeps its trailing blanks.
void read_rc_line(const char* path, int number, const char* line) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  if (*p == '#') return;
  std::string name;
  for (; is_name_char(*p); ++p) name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  if (name.empty()) {
    diag_printf("%s:%d: name required\n", path, number);
    return;
  }
  while (is_blank(*p)) ++p;
  if (*p != '=') {
    diag_printf("%s:%d: equals sign required\n", path, number);
    return;
  }
  ++p;
  while (is_blank(*p)) ++p;
  std::string value(p, std::strcspn(p, "\n"));
  for (const rc_field& field : rc_fields) {
    if (name.compare(0, std::strlen(field.name), field.name) != 0) continue;
    mutable_settings().*field.value = value.substr(0, field.width);
    return;
  }
  diag_printf("%s:%d: field name \"%s\" unknown\n", path, number, name.c_str());
}

}  // namespace

void read_rc_file(const char* program_path) {
  std::string path;
  std::FILE* stream = find_rc_file(program_path, path);
  if (stream == nullptr) return;
  // The options are not read yet, so this shows at the default verbosity even
  // with -quiet.
  if (settings.verbosity > 0) diag_printf("Using \"%s\"\n", path.c_str());

  // Lines are read whole up to the bound of outside input and handed on in
  // pieces of at most kMaxRcLine characters (a longer line is read as
  // several lines). A line beyond the bound is no run-control line: reading
  // on would never end (/dev/zero), so it ends the reading with a message,
  // as a read error does; run-control problems do not end the run.
  std::string whole;
  char line[kMaxRcLine + 1];
  int number = 0;
  line_status status;
  while ((status = read_bounded_line(stream, whole)) == line_status::line) {
    for (size_t at = 0; at < whole.size(); at += kMaxRcLine) {
      size_t n = std::min(kMaxRcLine, whole.size() - at);
      std::memcpy(line, whole.data() + at, n);
      line[n] = 0;
      read_rc_line(path.c_str(), ++number, line);
    }
  }
  if (status == line_status::too_long) {
    warn_code(-1, "%s: line %d is longer than %lu bytes\n", path.c_str(), number + 1, (unsigned long)kMaxInputLine);
  } else if (status == line_status::error) {
    warn_errno("Read error on '%s'.\n", path.c_str());
  }
  std::fclose(stream);
}
