#include "names/isoname.h"

#include <algorithm>
#include <cstring>

#include "diag/diag.h"
#include "settings/settings.h"
#include "model/image_tree.h"

namespace {

// Longest identifier body (before a version) any setting can ask for:
// "-max-iso9660-filenames" gives 37.
constexpr int kMaxBody = 37;
// ";" and at most five digits (a version is at most 32767).
constexpr int kMaxVersion = 6;

// Why the name area cannot overflow: every byte the walk writes before a
// version counts one in the total, and a byte is only looked at while the
// total is below the limit, so the body holds at most limit bytes. A version
// adds ";" and at most five digits. Without a written extension dot there is
// no version, and the body loses its last byte when it is within one of the
// limit, so "." and ";1" still fit in limit + 2. The worst case is therefore
// 37 + 6 characters plus the terminating zero: 44 bytes of the 45.
static_assert(kMaxBody + kMaxVersion + 1 <= dr::kMaxName, "identifier may not fit its record");

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
// Only plain ASCII counts as a letter; 8-bit bytes never do, whatever the
// locale says, because they may be half of a GBK character.
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// The extension dot: the last "." unless it ends the name or starts a "~"
// backup suffix and an earlier "." exists. Null without a dot.
const char* extension_dot(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || (dot[1] != '~' && dot[1] != '\0')) return dot;
  for (const char* p = dot; p != name;) {
    if (*--p == '.') return p;
  }
  return dot;
}

// True when text (what follows a ";") is at most five digits worth 32767 or
// less; no digits at all counts as version 0.
bool is_version(const char* text) {
  int value = 0;
  int digits = 0;
  for (; *text != '\0'; ++text, ++digits) {
    if (!is_digit(*text) || digits == 5) return false;
    value = value * 10 + (*text - '0');
  }
  return value <= 32767;
}

// The byte written for a kept source byte.
char translate(unsigned char c) {
  unsigned char mapped = c;
  if (c >= 0x80) {
    mapped = '_';
  } else if (!settings.allow_lowercase && is_lower(c)) {
    mapped = static_cast<unsigned char>(c - 'a' + 'A');
  }
  // ";" separates the version in every identifier: in the body no reader
  // takes it for a name byte (a name ";x" reads as version "x"), whatever
  // the relaxations allow.
  if (c == ';') return '_';
  // GBK for DOS keeps every byte that did not become a capital, so both bytes
  // of a GBK character (and all punctuation) pass through unchanged.
  if (settings.gbk4dos_filenames) return static_cast<char>(is_upper(mapped) ? mapped : c);
  if (settings.relaxed_filenames) return static_cast<char>(mapped);
  if (is_digit(mapped) || is_upper(mapped) || mapped == '_' || is_lower(mapped) || mapped == 0x7F) {
    return static_cast<char>(mapped);
  }
  if (mapped == '#' || mapped == '-' || mapped == '~') {
    return settings.iso_translate ? '_' : static_cast<char>(mapped);
  }
  return '_';
}

}  // namespace

int map_iso_name(const char* name, image_entry* entry, bool is_directory) {
  char* out = reinterpret_cast<char*>(entry->iso_record + dr::kName);
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    out[0] = name[1] == '\0' ? 0x00 : 0x01;
    out[1] = '\0';
    entry->iso_record[dr::kNameLength] = 1;
    return 1;
  }

  // The settings only ever give 31 or 37; the clamp keeps the bound above
  // true whatever they hold.
  const int limit = std::clamp(settings.iso_name_limit, 1, kMaxBody);
  const char* dot = extension_dot(name);
  const int ext_bytes = dot != nullptr ? static_cast<int>(std::strlen(dot)) : 0;
  int before_limit = 8;
  int after_limit = 3;
  if (settings.full_iso9660_filenames || settings.iso_level >= 2) {
    if (is_directory) {
      before_limit = limit;
      after_limit = limit - 1;
    } else {
      after_limit = ext_bytes;
      before_limit = ext_bytes > limit / 2 + 1 ? limit / 2 : limit - ext_bytes;
    }
  }

  int pos = 0;
  int before = 0;  // bytes written before the extension dot (and stray dots)
  int after = 0;   // bytes written after it
  int total = 0;   // bytes counted against the limit
  int extra = 0;   // version and appended bytes
  bool dot_written = false;
  bool ignore_rest = false;
  int version = 0;  // 0 none, 1 found, 2 being written
  for (const char* p = name; *p != '\0'; ++p) {
    // A directory identifier has no version (and ";" is not allowed in one),
    // so only files copy a version from their source name.
    if (settings.use_fileversion && !is_directory && version == 0 && *p == ';' && dot_written &&
        is_version(p + 1)) {
      version = 1;
    }
    if (ignore_rest || total >= limit) continue;
    if (version != 0) {
      if (version == 1) {
        out[pos++] = ';';
        version = 2;
      }
      if (is_digit(*p)) out[pos++] = *p;
      ++extra;
      continue;
    }
    if (*p == '.') {
      if (!settings.allow_multidot) {
        // The walk goes on over the short form, whose dot is the extension dot.
        if (std::strcmp(p, ".tar.gz") == 0) {
          p = dot = ".tgz";
        } else if (std::strcmp(p, ".ps.gz") == 0) {
          p = dot = ".psz";
        }
      }
      if (before == 0 && !settings.allow_leading_dots) {
        out[pos++] = '_';
        before = 1;
      } else if (p == dot) {
        if (dot_written) {
          ignore_rest = true;
          continue;
        }
        out[pos++] = '.';
        dot_written = true;
      } else if (before < before_limit) {
        out[pos++] = settings.allow_multidot ? '.' : '_';
        ++before;
      }
      ++total;  // a dot counts even when nothing was written for it
      continue;
    }
    if (dot_written) {
      if (after >= after_limit) continue;
      ++after;
    } else {
      if (before >= before_limit) continue;
      ++before;
    }
    out[pos++] = translate(static_cast<unsigned char>(*p));
    ++total;
  }

  if (!is_directory) {
    if (!dot_written && !settings.omit_period) {
      // Without a dot every written byte is a "before" byte, so taking one
      // back is taking back the last byte of the buffer.
      if (before >= limit - 1 && before > 0) {
        --pos;
        --before;
      }
      out[pos++] = '.';
      ++extra;
    }
    if (!settings.omit_version_number && version == 0) {
      out[pos++] = ';';
      out[pos++] = '1';
      extra += 2;
    }
  }
  out[pos] = '\0';

  const int length = before + after + extra + (dot_written ? 1 : 0);
  // Callers need the length in the record anyway; writing it here saves each
  // of them doing it (name finishing sets it again when it fixes the record).
  entry->iso_record[dr::kNameLength] = static_cast<uint8_t>(length);
  if (entry->naming_priority == 0) entry->naming_priority = kPriorityMapped;
  return length;
}

void check_old_name(const uint8_t* old_record, image_entry* entry) {
  // The identifier comes from a previous session: it must lie inside its
  // own record, whatever its length byte says.
  const int room = std::max(0, old_record[dr::kLength] - dr::kFixedSize);
  const int full_length = std::min<int>(old_record[dr::kNameLength], room);
  const char* old_name = reinterpret_cast<const char*>(old_record + dr::kName);
  if (full_length == 1 && (old_name[0] == 0x00 || old_name[0] == 0x01)) return;

  const char* version = static_cast<const char*>(std::memchr(old_name, ';', full_length));
  const int old_length = version != nullptr ? static_cast<int>(version - old_name) : full_length;
  char source[256];
  std::memcpy(source, old_name, old_length);
  source[old_length] = '\0';

  map_iso_name(source, entry, (old_record[dr::kFlags] & dr::kFlagDirectory) != 0);
  const char* new_name = entry->iso_name();
  const size_t new_length = std::strcspn(new_name, ";");
  if (new_length == static_cast<size_t>(old_length) && std::memcmp(new_name, old_name, old_length) == 0) {
    return;
  }
  warn_code(-1, "Old session has illegal name '%.*s' length %d\n", old_length, old_name, old_length);
  warn_code(-1, "New session will use    name '%s'\n", new_name);
}
