/*
 * Registers the image's layout stages in image order, plus the helpers they need. Each stage pairs
 * a name with an optional step given its start sector that advances next_sector, an optional build
 * step and a write step. The directory cleanup stage frees tree entries once directories are
 * written. The extension record stage saves its start sector, then patches the root's CE entry to
 * point there.
 */
#include "writer/stages.h"

#include "settings/settings.h"
#include "rock/rock.h"
#include "tree/relocate.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/susp_walk.h"
#include "tree/walk.h"
#include "writer/descriptors.h"
#include "writer/directories.h"
#include "writer/extents.h"
#include "writer/filedata.h"
#include "writer/layout.h"

namespace {

// Start sector of the extension record, set when its stage is placed and read by
// patch_root_extension_pointer.
run_local<uint32_t> g_extension_sector;

// The CE entry of the root "." that points at the extension record: the
// last CE of its record part.
void patch_root_extension_pointer() {
  record_parts& dot = dot_of(*image_root);
  const extension_record* er = current_extension_record();
  // There is nothing to patch when the root "." has no Rock Ridge area or no extension record
  // exists.
  if (dot.rr_area == nullptr || er == nullptr) return;
  uint8_t* last_ce = nullptr;
  // last_ce is overwritten on every match so the final qualifying CE wins; shorter CE entries are
  // skipped because the patch writes at fixed offsets inside the entry.
  walk_susp_area(dot.rr_area.get(), dot.rr_record_size, [&last_ce](uint8_t* susp, uint32_t length, uint32_t) {
    if (susp_is(susp, "CE") && length >= uint32_t(susp::ce::kLength)) last_ce = susp;
    return true;
  });
  if (last_ce == nullptr) return;
  // Writes the extent and the record's length in both byte orders.
  put_both32(last_ce + susp::ce::kExtent, g_extension_sector);
  put_both32(last_ce + susp::ce::kContinuationLength, er->length);
}

void release_dir(image_dir* top) {
  walk_dirs(top, [](image_dir* dir) {
    image_entry* entry = dir->entries;
    while (entry != nullptr) {
      // next is read before the delete, since the entry's memory is gone afterwards.
      image_entry* next = entry->next;
      delete entry;
      entry = next;
    }
    // Both list heads are reset so no later walk follows freed entries.
    dir->entries = nullptr;
    dir->joliet_entries = nullptr;
    return walk_step::descend;
  });
}

}  // namespace

void release_tree() {
  // The entries are released; the directory nodes themselves stay (they are
  // small and the path of the program ends soon after).
  hand_over_source_paths();
  if (image_root != nullptr) release_dir(image_root);
}

void register_layout_stages() {
  add_stage(stage_place::primary_descriptor, initial_pad_stage());
  add_stage(stage_place::primary_descriptor, {"Primary Volume Descriptor", [](uint32_t) { next_sector++; },
                                              build_root_record, write_primary_descriptor});
  add_stage(stage_place::terminator,
            {"End Volume Descriptor", [](uint32_t) { next_sector++; }, nullptr, write_terminator});
  add_stage(stage_place::version_block,
            {"Version block", [](uint32_t) { next_sector++; }, nullptr, write_version_block});
  add_stage(stage_place::path_tables,
            path_table_stage("Path table", count_path_table, the_run.path_table, build_path_tables, write_path_tables));
  add_stage(stage_place::directories,
            {"Directory tree", [](uint32_t) { assign_directory_sectors(image_root); }, nullptr, write_directories});
  add_stage(stage_place::after_directories, {"Directory tree cleanup",
                                             [](uint32_t) {
                                               if (!settings.rock_ridge) return;
                                               // Relocation links are fixed only when a relocation
                                               // directory exists; if fixing fails, link counts are
                                               // left unset.
                                               if (relocation_dir != nullptr && !stage_ok(fix_relocation_links())) return;
                                               set_tree_link_counts(image_root);
                                             },
                                             [] {
                                               if (settings.verbosity > 2) print_dir_layout(image_root);
                                             },
                                             [](std::FILE*) { release_tree(); }});
  if (current_extension_record() != nullptr) {
    add_stage(stage_place::after_directories,
              {"Extension record",
               [](uint32_t start) {
                 // The start is saved before patching because patch_root_extension_pointer reads
                 // it.
                 g_extension_sector = start;
                 next_sector++;
                 patch_root_extension_pointer();
               },
               nullptr, [](std::FILE* out) { write_output(current_extension_record()->sector, 1, kSectorSize, out); }});
  }
  add_stage(stage_place::files, {"The File(s)", nullptr, generate_file_layout, write_file_stage});
  // Ending padding becomes the end stage only when settings.pad is set; otherwise there is no end
  // stage.
  set_end_stage(settings.pad ? std::optional<layout_stage>(ending_pad_stage()) : std::nullopt);
}
