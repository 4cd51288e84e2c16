#include "boot/eltorito.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "boot/boot_file.h"
#include "boot/boot_layout.h"
#include "boot/catalog.h"
#include "boot/emulation.h"
#include "boot/info_table.h"
#include "diag/diag.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/match.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "writer/extents.h"

namespace {

struct planned_image {
  const boot_entry_options* options = nullptr;
  image_entry* image = nullptr;
  catalog_entry_fields fields;
  std::string patched;  // with a boot information table: the image's bytes, whole sectors
  uint32_t checksum = 0;
};

run_local<std::string> g_catalog_source_path;
run_local<uint32_t> g_catalog_flags{EF_BOOT_CATALOG};
run_local<image_entry*> g_catalog;
run_local<std::vector<planned_image>> g_plan;

uint32_t extent_of(const image_entry* entry) { return get_le32(entry->iso_record + dr::kExtent); }

std::vector<catalog_entry_fields> platforms_only() {
  std::vector<catalog_entry_fields> fields;
  for (const auto& entry : settings.boot_entries) {
    fields.emplace_back();
    fields.back().platform = uint8_t(entry.platform);
  }
  return fields;
}

// A boot image must still be the regular file the scan saw; read up to limit
// bytes of it, or end the run naming what is wrong.
boot_file_read read_boot_image(const image_entry* image, size_t limit) {
  boot_file_read got = read_tree_file(image->whole_name, image->device_number, image->inode_number,
                                      settings.follow_links, limit);
  const char* path = image->whole_name.c_str();
  switch (got.status) {
    case boot_file_read::ok:
      break;
    case boot_file_read::open_failed:
      errno = got.error;
      fatal_errno("Error opening boot image '%s' for read.\n", path);
    case boot_file_read::not_regular:
      fatal_code(-1, "Boot image '%s' is not a regular file.\n", path);
    case boot_file_read::identity_changed:
      fatal_code(-1, "Boot image '%s' was replaced after the tree was scanned.\n", path);
    case boot_file_read::read_failed:
      errno = got.error;
      fatal_errno("Error reading boot image '%s'.\n", path);
  }
  return got;
}

void check_hard_disk(planned_image& plan, uint32_t load_count) {
  const char* path = plan.image->whole_name.c_str();
  boot_file_read got = read_boot_image(plan.image, mbr::kSize);
  if (got.data.size() < size_t(mbr::kSize)) {
    errno = 0;
    fatal_errno("Error reading MBR from boot image '%s'.\n", path);
  }
  mbr_findings found = check_hard_disk_mbr(reinterpret_cast<const uint8_t*>(got.data.data()),
                                           plan.fields.bootable, load_count);
  if (!found.boot_sector) warn_code(-1, "Warning: boot image '%s' MBR is not a boot sector.\n", path);
  if (found.status == mbr_findings::no_partitions) fatal_code(-1, "Boot image '%s' has no partitions.\n", path);
  if (found.not_active) diag_printf("Warning: partition not marked active.\n");
  if (found.not_at_011) diag_printf("Warning: partition does not start at 0/1/1.\n");
  if (found.geometry_differs) diag_printf("Warning: image size does not match geometry (%d)\n", int(found.geometry));
  if (found.status == mbr_findings::multiple_partitions) {
    fatal_code(-1, "Boot image '%s' has multiple partitions.\n", path);
  }
  plan.fields.system_type = found.system_type;
}

// The image's own copy with room for the table; the source file stays as it is.
void read_for_info_table(planned_image& plan) {
  const image_entry* image = plan.image;
  const char* path = image->whole_name.c_str();
  if (image->data_size < uint32_t(info_table::kEnd)) {
    fatal_code(-1, "Boot image '%s' is too small for a boot information table (%u bytes, 64 needed).\n", path,
               unsigned(image->data_size));
  }
  boot_file_read got = read_boot_image(image, size_t(image->data_size) + 1);
  if (got.data.size() != image->data_size) fatal_code(-1, "Boot image file '%s' changed underneath us!\n", path);
  plan.checksum = info_table_checksum(reinterpret_cast<const uint8_t*>(got.data.data()), got.data.size());
  plan.patched = std::move(got.data);
  plan.patched.resize(size_t(sectors_for(image->data_size)) * kSectorSize, '\0');
}

void plan_image(const boot_entry_options& options) {
  planned_image plan;
  plan.options = &options;
  plan.image = search_tree_file(image_root, options.image_path.c_str());
  if (plan.image == nullptr) fatal_code(-1, "Uh oh, I cant find the boot image '%s' !\n", options.image_path.c_str());
  if (plan.image->is_dir() || plan.image->whole_name.empty() || plan.image->inode_number == NO_INODE) {
    fatal_code(-1, "Boot image '%s' is not a regular file.\n", options.image_path.c_str());
  }
  // Only the file the scan saw, and a regular one, is pointed at.
  read_boot_image(plan.image, 0);
  plan.fields.platform = uint8_t(options.platform);
  plan.fields.bootable = !options.no_boot;
  plan.fields.load_segment = uint16_t(options.load_segment);
  uint32_t load_count = boot_load_count(uint32_t(options.load_size), plan.image->data_size);
  diag_printf("\nSize of boot image is %d sectors -> ", int(load_count));
  emulation_choice choice = choose_emulation(options.hard_disk_boot, options.no_emul_boot, load_count);
  if (!choice.allowed) {
    fatal_code(-1, "Error - boot image '%s' is not the an allowable size.\n", plan.image->whole_name.c_str());
  }
  diag_printf("%s", choice.message);
  plan.fields.media = choice.media;
  plan.fields.sector_count = uint16_t(choice.sector_count);
  if (options.hard_disk_boot) check_hard_disk(plan, load_count);
  if (options.boot_info_table) read_for_info_table(plan);
  g_plan.push_back(std::move(plan));
}

void plan_boot_images() {
  g_plan.clear();
  g_catalog = search_tree_file(image_root, settings.boot_catalog.c_str());
  if (g_catalog == nullptr || !(g_catalog->entry_flags & EF_BOOT_CATALOG)) {
    fatal_code(-1, "Uh oh, I cant find the boot catalog '%s'!\n", settings.boot_catalog.c_str());
  }
  g_plan.reserve(settings.boot_entries.size());
  for (const auto& options : settings.boot_entries) plan_image(options);
}

pending_file* pending_for_entry(const image_entry* entry) {
  for (auto& file : pending_files) {
    if (file.entry == entry) return &file;
  }
  return nullptr;
}

// The file stage copies data by start sector; an image that shares its data
// with a hard link is found by its sector too.
pending_file* pending_at(uint32_t sector) {
  for (auto& file : pending_files) {
    if (file.start == sector) return &file;
  }
  return nullptr;
}

void write_eltorito(std::FILE* out) {
  std::vector<catalog_entry_fields> fields;
  for (auto& plan : g_plan) {
    plan.fields.start_sector = extent_of(plan.image);
    fields.push_back(plan.fields);
  }
  pending_file* catalog_file = pending_for_entry(g_catalog);
  if (catalog_file == nullptr || catalog_file->data.size() < kSectorSize) {
    fatal_code(-1, "Uh oh, I cant find the boot catalog '%s'!\n", settings.boot_catalog.c_str());
  }
  if (!build_catalog(reinterpret_cast<uint8_t*>(catalog_file->data.data()), settings.publisher, fields)) {
    fatal_code(-1, "Too many El Torito boot entries\n");
  }
  for (auto& plan : g_plan) {
    if (!plan.options->boot_info_table) continue;
    pending_file* file = pending_at(plan.fields.start_sector);
    if (file == nullptr) fatal_code(-1, "Uh oh, I cant find the boot image '%s' !\n", plan.options->image_path.c_str());
    put_info_table(reinterpret_cast<uint8_t*>(plan.patched.data()), session_base + 16, plan.fields.start_sector,
                   plan.image->data_size, plan.checksum);
    file->in_memory = true;
    file->patched_copy = true;
    file->data = std::move(plan.patched);
  }
  uint8_t sector[kSectorSize];
  build_boot_record(sector, extent_of(g_catalog));
  write_output(sector, 1, kSectorSize, out);
}

}  // namespace

void check_eltorito_options() {
  if (!settings.eltorito) return;
  bool any_image = false;
  for (const auto& entry : settings.boot_entries) any_image = any_image || !entry.image_path.empty();
  if (!any_image) fatal_code(-1, "No boot image specified.\n");
  for (size_t i = 0; i < settings.boot_entries.size(); i++) {
    if (settings.boot_entries[i].image_path.empty()) {
      fatal_code(-1,
                 "El Torito boot entry %d has no boot image: each group after -eltorito-alt-boot needs -b FILE "
                 "(or -e FILE).\n",
                 int(i + 1));
    }
  }
  if (catalog_slots(platforms_only()) > kCatalogMaxSlots) fatal_code(-1, "Too many El Torito boot entries\n");
}

void catalog_prepare(const std::string& first_source_path) {
  g_catalog_source_path = first_source_path;
  if (g_catalog_source_path.empty() || g_catalog_source_path.back() != '/') g_catalog_source_path += '/';
  g_catalog_source_path += settings.boot_catalog;
  pattern_add(g_catalog_source_path.c_str(), LIST_EXCLUDE);
  const char* names[] = {settings.boot_catalog.c_str(), g_catalog_source_path.c_str()};
  g_catalog_flags = EF_BOOT_CATALOG;
  for (const char* name : names) {
    if (pattern_matches(name, LIST_HIDE_ISO)) g_catalog_flags |= EF_HIDE_ISO;
    if (pattern_matches(name, LIST_HIDE_JOLIET)) g_catalog_flags |= EF_HIDE_JOLIET;
  }
}

void catalog_create() {
  const std::string& path = settings.boot_catalog;
  size_t slash = path.rfind('/');
  image_dir* dir = image_root;
  if (slash != std::string::npos) {
    std::string dir_part = path.substr(0, slash);
    image_entry* found = search_tree_file(image_root, dir_part.c_str());
    if (found == nullptr) fatal_code(-1, "Uh oh, I cant find the boot catalog directory '%s'!\n", dir_part.c_str());
    std::string last = dir_part.substr(dir_part.rfind('/') + 1);
    image_dir* match = nullptr;
    for (image_dir* child = found->containing_dir->first_child; child != nullptr; child = child->next_sibling) {
      if (child->dir_name == last) match = child;
    }
    if (match == nullptr) fatal_code(-1, "Uh oh, I cant find the boot catalog directory '%s'!\n", last.c_str());
    dir = match;
  }
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  image_entry* entry = new_generated_file_entry(name, dir, kSectorSize);
  entry->entry_flags = g_catalog_flags;
  entry->sort_weight = dir->default_weight;
  if (sort_weights_in_use()) entry->sort_weight = sort_weight_for(g_catalog_source_path.c_str(), entry->sort_weight);
  map_iso_name(name.c_str(), entry, false);
  std::string sector(kSectorSize, '\0');
  if (!(entry->entry_flags & EF_HIDE_ISO)) {
    if (settings.rock_ridge) {
      struct stat status = default_status;
      status.st_mode = S_IFREG | 0444;
      status.st_nlink = 1;
      generate_rr_area("", name.c_str(), entry, &status, &status, 0);
    }
    if (settings.translation_table) {
      // Name finishing uses the line and then moves the sector into place.
      entry->table_text = "F\t" + name + "\n";
      entry->whole_name = std::move(sector);
      return;
    }
  }
  entry->table_text = std::move(sector);
}

layout_stage eltorito_stage() {
  layout_stage stage;
  stage.name = "Eltorito Volume Descriptor";
  stage.size_step = [](uint32_t) { next_sector++; };
  stage.generate_step = plan_boot_images;
  stage.write_step = write_eltorito;
  return stage;
}

const image_entry* bios_boot_image() {
  for (const auto& plan : g_plan) {
    if (plan.fields.platform == catalog::kPlatformX86) return plan.image;
  }
  return nullptr;
}

const image_entry* efi_boot_image() {
  for (const auto& plan : g_plan) {
    if (plan.fields.platform == catalog::kPlatformEfi) return plan.image;
  }
  return nullptr;
}
