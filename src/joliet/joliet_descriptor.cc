// The supplementary volume descriptor that announces the Joliet tree: the
// primary descriptor with its texts in UCS-2, the escape sequence, and the
// Joliet path tables and root.
#include <array>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "joliet/joliet.h"
#include "joliet/joliet_layout.h"
#include "joliet/joliet_tree.h"
#include "names/charset.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "writer/descriptors.h"
#include "writer/layout.h"

namespace {

run_local<std::array<uint8_t, pvd::kRootRecordSize>> g_root_record;

// A text field of the primary descriptor in UCS-2, in the same field: the
// first width / 2 characters, and a zero byte when the width is odd. The
// text is read from a copy, as the UCS-2 form outgrows it while written.
void convert_field(uint8_t* field, int width) {
  std::string text(reinterpret_cast<const char*>(field), size_t(width));
  to_ucs2(field, width, text.c_str(), input_set, settings.gbk4win_filenames);
}

char escape_level_letter() {
  switch (settings.ucs_level) {
    case 1:
      return '@';
    case 2:
      return 'C';
    default:
      return 'E';
  }
}

}  // namespace

void build_joliet_root_record() {
  uint8_t descriptor[kSectorSize];
  put_root_record(descriptor, image_root->joliet_sector, joliet::round_to_sector(image_root->joliet_size),
                  root_source_status.st_mtime, uint32_t(settings.volset_seqno), joliet::kDotIdentifier);
  std::memcpy(g_root_record.data(), descriptor + pvd::kRootRecord, pvd::kRootRecordSize);
}

const uint8_t* joliet_root_record() { return g_root_record.data(); }

void fill_joliet_descriptor(uint8_t* s) {
  fill_primary_descriptor(s);
  s[pvd::kType] = joliet::kSvdType;
  convert_field(s + pvd::kSystemId, joliet::kShortIdWidth);
  convert_field(s + pvd::kVolumeId, joliet::kShortIdWidth);
  const char escape[joliet::kEscapeSequenceLength] = {'%', '/', escape_level_letter(), 0};
  std::memcpy(s + pvd::kEscapeSequences, escape, sizeof escape);
  put_path_table_fields(s, joliet_path_table_bytes, joliet_l_path_table_sector, joliet_m_path_table_sector);
  std::memcpy(s + pvd::kRootRecord, g_root_record.data(), pvd::kRootRecordSize);
  convert_field(s + pvd::kVolumeSetId, joliet::kLongIdWidth);
  convert_field(s + pvd::kPublisherId, joliet::kLongIdWidth);
  convert_field(s + pvd::kPreparerId, joliet::kLongIdWidth);
  convert_field(s + pvd::kApplicationId, joliet::kLongIdWidth);
  convert_field(s + pvd::kCopyrightFile, joliet::kFileIdWidth);
  convert_field(s + pvd::kAbstractFile, joliet::kFileIdWidth);
  convert_field(s + pvd::kBibliographicFile, joliet::kFileIdWidth);
}

void write_joliet_descriptor(std::FILE* out) {
  uint8_t sector[kSectorSize];
  fill_joliet_descriptor(sector);
  write_output(sector, 1, kSectorSize, out);
}
