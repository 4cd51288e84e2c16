/*
 * Builds the sectors that frame the volume descriptor area: the primary descriptor, the set
 * terminator, and a version block that records the time, the version text and a shortened command
 * line. build_root_record must run before fill_primary_descriptor, which pastes in the record it
 * stored. write_primary_descriptor fixes image_time, which the descriptor dates and the version
 * block both read, so it must come before write_version_block.
 */
#include "writer/descriptors.h"

#include <array>
#include <cstring>
#include <string>

#include "diag/diag.h"
#include "diag/run_clock.h"
#include "settings/settings.h"
#include "tree/graft.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "writer/directories.h"
#include "writer/extents.h"
#include "writer/layout.h"

run_local<time_t> image_time;
run_local<time_t> image_wall_time;
// Set by fill_version_block from its argument; recorded_form treats arguments before this index as
// options and their values.
run_local<int> version_block_optind;

namespace {

// Root record copied out of a scratch descriptor by build_root_record and pasted unchanged into
// the primary descriptor.
run_local<std::array<uint8_t, pvd::kRootRecordSize>> g_root_record;

// Version block: "QVL ", the time, the version text, the command line.
constexpr int kVersionTime = 4;
constexpr int kVersionTextAt = 29;
// Last byte of the sector; the argument loop never writes it, so the recorded text always ends in
// a NUL.
constexpr int kVersionLast = 2047;

// Short form of a path for the recorded command line: ".../last" parts.
std::string short_path(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // A trailing slash names a directory, so step back to the slash before its last part:
  // "/home/user/doc/" gives slash 10 and ".../doc/". With no earlier slash, as in "doc/", slash
  // becomes 0 and the path comes back whole.
  if (slash == path.size() - 1) {
    size_t i = slash;
    while (i > 0 && path[i - 1] != '/') i--;
    slash = i > 0 ? i - 1 : 0;
  }
  if (path[slash] == '/') return "..." + path.substr(slash);
  return path.substr(slash);
}

std::string recorded_form(const char* arg, int index) {
  if (settings.debug) return arg;
  std::string text = arg;
  // For options and their values only absolute paths are shortened: "-o" stays and "/tmp/out.iso"
  // becomes ".../out.iso".
  if (index < version_block_optind) return text[0] == '/' ? short_path(text) : text;
  // A graft point keeps its image side and shortens only the source: "docs/=/home/user/doc/"
  // becomes "docs/=.../doc/".
  if (settings.graft_points) {
    long separator = find_graft_separator(arg);
    if (separator >= 0)
      return text.substr(0, size_t(separator)) + "=" + short_path(text.substr(size_t(separator) + 1));
  }
  return short_path(text);
}

}  // namespace

// Copies min(size, width) bytes and leaves the rest of the field untouched, so callers blank-fill
// first; the text is not terminated.
void copy_identifier(uint8_t* field, int width, const std::string& text) {
  size_t n = std::min(text.size(), size_t(width));
  std::memcpy(field, text.data(), n);
}

void build_root_record() {
  init_default_status();
  uint8_t descriptor[kSectorSize];
  // The data length is the directory rounded up to whole sectors: 100 bytes gives 2048.
  put_root_record(descriptor, image_root->dir_sector, sectors_for(image_root->dir_size) * kSectorSize,
                  default_time(), uint32_t(settings.volset_seqno), 0);
  std::memcpy(g_root_record.data(), descriptor + pvd::kRootRecord, pvd::kRootRecordSize);
}

void fill_primary_descriptor(uint8_t* s) {
  std::memset(s, 0, kSectorSize);
  s[pvd::kType] = 1;
  std::memcpy(s + pvd::kStandardId, "CD001", 5);
  s[pvd::kVersion] = 1;
  std::memset(s + pvd::kSystemId, ' ', 64);
  copy_identifier(s + pvd::kSystemId, 32, settings.sysid);
  copy_identifier(s + pvd::kVolumeId, 32, settings.volid);
  // Counts only this session's sectors: 1300 minus 1000 gives 300.
  put_both32(s + pvd::kVolumeSpaceSize, next_sector - session_base);
  put_both16(s + pvd::kVolumeSetSize, uint32_t(settings.volset_size));
  put_both16(s + pvd::kVolumeSequence, uint32_t(settings.volset_seqno));
  put_both16(s + pvd::kLogicalBlockSize, kSectorSize);
  put_path_table_fields(s, path_table_bytes, l_path_table_sector, m_path_table_sector);
  std::memcpy(s + pvd::kRootRecord, g_root_record.data(), pvd::kRootRecordSize);
  // Blanks every field from the volume set id up to the creation date before the copies below.
  std::memset(s + pvd::kVolumeSetId, ' ', pvd::kCreationDate - pvd::kVolumeSetId);
  copy_identifier(s + pvd::kVolumeSetId, 128, settings.volset);
  copy_identifier(s + pvd::kPublisherId, 128, settings.publisher);
  copy_identifier(s + pvd::kPreparerId, 128, settings.preparer);
  copy_identifier(s + pvd::kApplicationId, 128, settings.appid);
  copy_identifier(s + pvd::kCopyrightFile, 37, settings.copyright);
  copy_identifier(s + pvd::kAbstractFile, 37, settings.abstract_file);
  copy_identifier(s + pvd::kBibliographicFile, 37, settings.biblio);
  format_date17(s + pvd::kCreationDate, image_time);
  format_date17(s + pvd::kModificationDate, image_time);
  // Sixteen '0' digits and a zero zone byte leave the expiration date unspecified.
  std::memset(s + pvd::kExpirationDate, '0', 16);
  s[pvd::kExpirationDate + 16] = 0;
  format_date17(s + pvd::kEffectiveDate, image_time);
  s[pvd::kFileStructureVersion] = 1;
  std::memset(s + pvd::kApplicationUse, ' ', 512);
}

void write_primary_descriptor(std::FILE* out) {
  image_time = run_time();
  image_wall_time = std::time(nullptr);
  uint8_t sector[kSectorSize];
  fill_primary_descriptor(sector);
  write_output(sector, 1, kSectorSize, out);
}

void write_terminator(std::FILE* out) {
  uint8_t sector[kSectorSize] = {};
  sector[0] = 255;
  std::memcpy(sector + 1, "CD001", 5);
  sector[6] = 1;
  write_output(sector, 1, kSectorSize, out);
}

void fill_version_block(uint8_t* s, int saved_optind) {
  std::memset(s, 0, kSectorSize);
  std::memcpy(s, "QVL ", 4);
  char when[32];
  ctime_r(&image_time.get(), when);
  // At most 25 bytes of the ctime_r text, ending before the version text at 29.
  std::memcpy(s + kVersionTime, when, std::min<size_t>(std::strlen(when), 25));
  size_t version_length = std::strlen(kVersionText);
  std::memcpy(s + kVersionTextAt, kVersionText, version_length);
  int p = kVersionTextAt + int(version_length);
  int count = saved_arg_count();
  char** args = saved_args();
  version_block_optind = saved_optind;
  for (int i = 1; i < count; i++) {
    std::string form = recorded_form(args[i], i);
    // Both the raw argument and its recorded form must fit. A raw argument that is too long ends
    // the list even when its short form would fit, and every later argument is dropped.
    if (p + int(std::strlen(args[i])) + 2 > kVersionLast) break;
    if (p + int(form.size()) + 1 > kVersionLast) break;
    s[p++] = ' ';
    std::memcpy(s + p, form.data(), form.size());
    p += int(form.size());
  }
  s[kVersionLast] = 0;
}

void write_version_block(std::FILE* out) {
  uint8_t sector[kSectorSize];
  fill_version_block(sector, version_block_optind);
  write_output(sector, 1, kSectorSize, out);
}

void print_statistics() {
  diag_printf("Total translation table size: %d\n", int(table_bytes_total));
  diag_printf("Total rockridge attributes bytes: %d\n", int(rr_bytes_total));
  diag_printf("Total directory bytes: %d\n", int(dir_bytes_total));
  diag_printf("Path table size(bytes): %d\n", int(path_table_bytes));
}
