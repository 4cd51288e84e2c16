#include "multi/prev_session.h"

#include <cerrno>
#include <memory>

#include "diag/diag.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "multi/old_layout.h"
#include "multi/session_params.h"
#include "iso9660/bytes.h"

namespace {

run_local<std::unique_ptr<old_sector_source>> g_prev;
// The previous session has no Rock Ridge (and -force-rr is not given): its
// areas are not read, as with -no-rr.
run_local<bool> g_no_rr_found;

}  // namespace

bool open_prev_image(const std::string& path) {
  auto file = std::make_unique<old_file_source>();
  if (!file->open(path)) return false;
  g_prev = std::move(file);
  return true;
}

void close_prev_image() { g_prev.reset(); }

old_sector_source& prev_image() {
  if (g_prev == nullptr) fatal_code(-1, "Unable to open previous session image %s\n", settings.prev_session.c_str());
  return *g_prev;
}

void set_prev_image(std::unique_ptr<old_sector_source> source) { g_prev = std::move(source); }

old_read_options prev_read_options() {
  old_read_options options;
  options.no_rr = settings.no_rr || g_no_rr_found;
  options.table_name = settings.table_name;
  return options;
}

void fail_old_session(const old_status& status) {
  switch (status.fault) {
    case old_fault::rr_illegal:
      warn_code(-1, "Illegal extended directory attributes found (bad XA disk?).\n");
      fatal_code(-1, "Try again using the -no-rr option.\n");
    case old_fault::rr_name:
      if (!status.detail.empty()) warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      fatal_code(-1, "Cannot parse Rock Ridge attributes for '%s'.\n", status.iso_name.c_str());
    case old_fault::read:
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      errno = status.error_number;
      fatal_errno("Read error on old image\n");
    default:
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      fatal_code(-1, "Cannot merge previous session.\n");
  }
}

void find_prev_session_root(uint8_t* root_record) {
  uint32_t first = 0;
  parse_session_params(&first);
  old_status found = find_old_root(prev_image(), first, root_record);
  if (found.fault == old_fault::read) {
    warn_code(-1, "Previous session: %s\n", found.detail.c_str());
    errno = found.error_number;
    fatal_errno(" Read error on old image %s\n", settings.prev_session.c_str());
  }
  if (!found.ok()) {
    warn_code(-1, "Previous session: %s\n", found.detail.c_str());
    errno = 0;
    fatal_errno("Unable to find previous session PVD %s\n", settings.prev_session.c_str());
  }
  // The root's "." record carries the SP entry of a Rock Ridge disc.
  uint8_t sector[kOldSectorSize];
  uint32_t root_extent = get_le32(root_record + dr::kExtent);
  old_read got = prev_image().read(root_extent, 1, sector);
  if (got != old_read::ok) {
    old_status status;
    status.fault = old_fault::read;
    status.error_number = got == old_read::failed ? errno : 0;
    status.detail = "the root directory at sector " + std::to_string(root_extent) +
                    " lies beyond the end of the image (" + std::to_string(prev_image().sector_count()) + " sectors)";
    fail_old_session(status);
  }
  uint32_t length = sector[dr::kLength];
  uint32_t bits = 0;
  if (length > dr::kFixedSize && sector[dr::kNameLength] + uint32_t(dr::kFixedSize) <= length) {
    const uint8_t* area;
    uint32_t area_length;
    bool xa;
    old_record_area(sector, length, &area, &area_length, &xa);
    old_status status;
    bits = old_rr_signatures(prev_image(), area, area_length, &status);
    if (!status.ok()) fail_old_session(status);
  }
  if (bits & OLD_RR_SP) {
    diag_printf("Rock Ridge signatures found\n");
    return;
  }
  diag_printf(bits != 0 ? "Bad Rock Ridge signatures found (SU record missing)\n" : "NO Rock Ridge present\n");
  if (!settings.force_rr) g_no_rr_found = true;
}
