/*
 * Keeps the previous session's sector source for the run, and a run-local flag that
 * find_prev_session_root sets when the root directory shows no Rock Ridge. prev_read_options folds
 * that flag into no_rr, so it reflects the check only after find_prev_session_root has run. That
 * call dereferences the source, so set_prev_image must come first.
 */
#include "multi/prev_session.h"

#include <memory>

#include "diag/diag.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "multi/old_layout.h"
#include "multi/session_params.h"
#include "iso9660/bytes.h"

namespace {

run_local<std::unique_ptr<sector_source>> g_prev;
// The previous session has no Rock Ridge (and -force-rr is not given): its
// areas are not read, as with -no-rr.
run_local<bool> g_no_rr_found;

}  // namespace

void set_prev_image(std::unique_ptr<sector_source> source) { g_prev = std::move(source); }

void close_prev_image() { g_prev.reset(); }

sector_source* prev_image() { return g_prev.get().get(); }

old_read_options prev_read_options() {
  old_read_options options;
  options.no_rr = settings.no_rr || g_no_rr_found;
  options.table_name = settings.table_name;
  return options;
}

old_status find_prev_session_root(uint8_t* root_record) {
  uint32_t first = 0;
  old_status params = parse_session_params(&first);
  if (!params.ok()) return params;
  sector_source& source = *g_prev;
  old_status found = old_session_root(source, first, root_record);
  // Faults that come up while locating the root are reported as descriptor faults, not as plain
  // read or structure faults.
  if (found.fault == old_fault::read) found.fault = old_fault::descriptor_read;
  if (found.fault == old_fault::structure) found.fault = old_fault::descriptor;
  if (!found.ok()) return found;
  // The root's "." record carries the SP entry of a Rock Ridge disc.
  uint8_t sector[kOldSectorSize];
  uint32_t root_extent = get_le32(root_record + dr::kExtent);
  if (auto error = source.read(root_extent, 1, sector)) return old_read_fault(*error, "the root directory", source);
  uint32_t length = sector[dr::kLength];
  uint32_t bits = 0;
  // Only a record longer than its fixed part, with its name inside that length, has a System Use
  // area. Otherwise bits stays 0 and "NO Rock Ridge present" is printed.
  if (length > dr::kFixedSize && sector[dr::kNameLength] + uint32_t(dr::kFixedSize) <= length) {
    const uint8_t* area;
    uint32_t area_length;
    bool xa;
    old_record_area(sector, length, &area, &area_length, &xa);
    old_status status;
    bits = old_rr_signatures(source, area, area_length, &status);
    if (!status.ok()) return status;
  }
  if (bits & OLD_RR_SP) {
    diag_printf("Rock Ridge signatures found\n");
    return {};
  }
  diag_printf(bits != 0 ? "Bad Rock Ridge signatures found (SU record missing)\n" : "NO Rock Ridge present\n");
  // With force_rr the areas are still read, despite the missing signatures.
  if (!settings.force_rr) g_no_rr_found = true;
  return {};
}
