/*
 * Plans and writes the El Torito boot setup. At generate time, plan_boot_images finds the catalog
 * and each boot image in the tree and checks that each image is still the scanned regular file. It
 * also chooses the emulation and load count, and reads a private copy of any image that needs a
 * boot information table or a GRUB 2 block address; the plans are kept in g_plan. At write time,
 * write_eltorito fills in start sectors, encodes the catalog into the catalog's pending data,
 * moves the patched copies into the images' pending data, and writes the boot record descriptor.
 * catalog_prepare and catalog_create set up the generated catalog file beforehand.
 */
#include "boot/eltorito.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "boot/boot_file.h"
#include "boot/boot_layout.h"
#include "boot/catalog.h"
#include "boot/emulation.h"
#include "boot/info_table.h"
#include "boot/partition_tables.h"
#include "diag/diag.h"
#include "diag/fault.h"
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

// One plan per boot entry, in settings order. image is null for an entry that points at an
// appended partition, whose start sector is then read from the partition's extent.
struct planned_image {
  const boot_entry_options* options = nullptr;
  image_entry* image = nullptr;
  catalog_entry_fields fields;
  std::string patched;  // with a boot information table: the image's bytes, whole sectors
  // Computed over the bytes as read, before any table is put into the copy.
  uint32_t checksum = 0;
  bool grub2_boot_info = false;  // the copy gets GRUB 2's own block address
};

// --grub2-boot-info: GRUB 2's El Torito image (cdboot.img, 2048 bytes, then
// core.img) loads the rest of core.img from the 64-bit little-endian 512-byte
// block address at this offset: the image's own block address plus 5.
constexpr int kGrub2BootInfoOffset = 2548;
// For example, start sector 30 is block 30*4 = 120, so the value written is 125.
constexpr uint64_t kGrub2BootInfoBlocks = 5;

// Holds the catalog's source path as built by catalog_prepare, which is also used for its sort
// weight.
run_local<std::string> g_catalog_source_path;
// Recomputed by catalog_prepare from the hide lists and copied onto the generated entry by
// catalog_create.
run_local<uint32_t> g_catalog_flags{EF_BOOT_CATALOG};
run_local<image_entry*> g_catalog;
run_local<std::vector<planned_image>> g_plan;

// The image's start sector as recorded in its directory record.
uint32_t extent_of(const image_entry* entry) { return get_le32(entry->iso_record + dr::kExtent); }

// catalog_slots only looks at platforms, so the fit can be checked from the options before any
// image is planned.
std::vector<catalog_entry_fields> platforms_only() {
  std::vector<catalog_entry_fields> fields;
  for (const auto& entry : settings.boot_entries) {
    fields.emplace_back();
    fields.back().platform = uint8_t(entry.platform);
  }
  return fields;
}

// A boot image must still be the regular file the scan saw; read up to limit
// bytes of it, or the fault naming what is wrong.
maybe_fault read_boot_image(const image_entry* image, size_t limit, boot_file_read& got) {
  // Maps each status to a fault. errno is set back from the saved error so that errno_fault
  // reports the original cause.
  got = read_tree_file(image->whole_name, image->device_number, image->inode_number, settings.follow_links, limit);
  const char* path = image->whole_name.c_str();
  switch (got.status) {
    case boot_file_read::ok:
      break;
    case boot_file_read::open_failed:
      errno = got.error;
      return errno_fault("Error opening boot image '%s' for read.\n", path);
    case boot_file_read::not_regular:
      return fault_text("Boot image '%s' is not a regular file.\n", path);
    case boot_file_read::identity_changed:
      return fault_text("Boot image '%s' was replaced after the tree was scanned.\n", path);
    case boot_file_read::read_failed:
      errno = got.error;
      return errno_fault("Error reading boot image '%s'.\n", path);
  }
  return {};
}

// Reads the first 512 bytes of the image. A shorter image is a fault. A missing boot sector mark,
// an inactive partition, a start other than 0/1/1 and a geometry mismatch only warn. No
// partitions, or several, are faults. On success, the partition type becomes the entry's system
// type.
maybe_fault check_hard_disk(planned_image& plan, uint32_t load_count) {
  const char* path = plan.image->whole_name.c_str();
  boot_file_read got;
  if (maybe_fault failed = read_boot_image(plan.image, mbr::kSize, got)) return failed;
  if (got.data.size() < size_t(mbr::kSize)) {
    // errno is cleared so the fault does not carry a stale system error.
    errno = 0;
    return errno_fault("Error reading MBR from boot image '%s'.\n", path);
  }
  mbr_findings found = check_hard_disk_mbr(reinterpret_cast<const uint8_t*>(got.data.data()),
                                           plan.fields.bootable, load_count);
  if (!found.boot_sector) warn_code(-1, "Warning: boot image '%s' MBR is not a boot sector.\n", path);
  if (found.status == mbr_findings::no_partitions) return fault_text("Boot image '%s' has no partitions.\n", path);
  if (found.not_active) diag_printf("Warning: partition not marked active.\n");
  if (found.not_at_011) diag_printf("Warning: partition does not start at 0/1/1.\n");
  if (found.geometry_differs) diag_printf("Warning: image size does not match geometry (%d)\n", int(found.geometry));
  if (found.status == mbr_findings::multiple_partitions) {
    return fault_text("Boot image '%s' has multiple partitions.\n", path);
  }
  plan.fields.system_type = found.system_type;
  return {};
}

// The image's own copy with room for the table; the source file stays as it is.
maybe_fault read_for_info_table(planned_image& plan) {
  const image_entry* image = plan.image;
  const char* path = image->whole_name.c_str();
  // The checksum covers the image from byte 64 and the table sits below that, so any image under
  // 64 bytes is refused.
  if (image->data_size < uint32_t(info_table::kEnd)) {
    return fault_text("Boot image '%s' is too small for a boot information table (%u bytes, 64 needed).\n", path,
               unsigned(image->data_size));
  }
  boot_file_read got;
  // Asks for one byte more than the recorded size, so an image that grew or shrank since the scan
  // shows up as a size mismatch.
  if (maybe_fault failed = read_boot_image(image, size_t(image->data_size) + 1, got)) return failed;
  if (got.data.size() != image->data_size) return fault_text("Boot image file '%s' changed underneath us!\n", path);
  plan.checksum = info_table_checksum(reinterpret_cast<const uint8_t*>(got.data.data()), got.data.size());
  plan.patched = std::move(got.data);
  // Padded with zero bytes to whole sectors, because the copy replaces the file's data as written.
  plan.patched.resize(size_t(sectors_for(image->data_size)) * kSectorSize, '\0');
  return {};
}

// -e --interval:appended_partition_N:all::: the entry points at an appended
// partition; its sectors are known once the tail is sized.
maybe_fault plan_appended_image(planned_image& plan) {
  const boot_entry_options& options = *plan.options;
  uint32_t start = 0;
  uint64_t bytes = 0;
  // The partition's extent is known once the tail is sized. Only its byte count is used here; the
  // start sector is fetched again at write time.
  if (!appended_partition_extent(options.appended_partition, &start, &bytes)) {
    return fault_text("Uh oh, I cant find the boot image '%s' !\n", options.image_path.c_str());
  }
  plan.fields.platform = uint8_t(options.platform);
  plan.fields.bootable = !options.no_boot;
  plan.fields.load_segment = uint16_t(options.load_segment);
  uint32_t load_count = boot_load_count(uint32_t(options.load_size), bytes);
  diag_printf("\nSize of boot image is %d sectors -> ", int(load_count));
  emulation_choice choice = choose_emulation(options.hard_disk_boot, options.no_emul_boot, load_count);
  // Hard-disk emulation is refused for an appended partition even when choose_emulation allows it;
  // no MBR check runs on this path.
  if (!choice.allowed || options.hard_disk_boot) {
    return fault_text("Error - boot image '%s' is not the an allowable size.\n", options.image_path.c_str());
  }
  diag_printf("%s", choice.message);
  plan.fields.media = choice.media;
  plan.fields.sector_count = uint16_t(choice.sector_count);
  // The plan keeps a null image, which later code uses to tell it apart from tree images.
  g_plan.push_back(std::move(plan));
  return {};
}

maybe_fault plan_image(const boot_entry_options& options) {
  planned_image plan;
  plan.options = &options;
  // Entries that name an appended partition skip the tree lookup entirely.
  if (options.appended_partition != 0) return plan_appended_image(plan);
  plan.image = search_tree_file(image_root, options.image_path.c_str());
  if (plan.image == nullptr) return fault_text("Uh oh, I cant find the boot image '%s' !\n", options.image_path.c_str());
  // Directories, entries without a source path, and entries with NO_INODE are refused before any
  // read.
  if (plan.image->is_dir() || plan.image->whole_name.empty() || plan.image->inode_number == NO_INODE) {
    return fault_text("Boot image '%s' is not a regular file.\n", options.image_path.c_str());
  }
  // Only the file the scan saw, and a regular one, is pointed at.
  boot_file_read seen;
  // A limit of 0 reads no bytes but still runs the open, type and identity checks.
  if (maybe_fault failed = read_boot_image(plan.image, 0, seen)) return failed;
  plan.fields.platform = uint8_t(options.platform);
  plan.fields.bootable = !options.no_boot;
  plan.fields.load_segment = uint16_t(options.load_segment);
  // An empty image is refused here, before the load count is computed.
  if (options.no_emul_boot && plan.image->data_size == 0) {
    // The entry would load nothing, as with -boot-load-size 0.
    return fault_text("Boot image '%s' is empty: a no-emulation entry would load nothing.\n",
               options.image_path.c_str());
  }
  // The sector count comes from -boot-load-size or from the image size, via boot_load_count.
  uint32_t load_count = boot_load_count(uint32_t(options.load_size), plan.image->data_size);
  diag_printf("\nSize of boot image is %d sectors -> ", int(load_count));
  emulation_choice choice = choose_emulation(options.hard_disk_boot, options.no_emul_boot, load_count);
  if (!choice.allowed) {
    return fault_text("Error - boot image '%s' is not the an allowable size.\n", plan.image->whole_name.c_str());
  }
  diag_printf("%s", choice.message);
  plan.fields.media = choice.media;
  plan.fields.sector_count = uint16_t(choice.sector_count);
  // Runs after the media choice, and may overwrite the system type.
  if (options.hard_disk_boot) {
    if (maybe_fault failed = check_hard_disk(plan, load_count)) return failed;
  }
  if (options.boot_info_table) {
    if (maybe_fault failed = read_for_info_table(plan)) return failed;
    // The image's copy differs from the source: no other file may share it.
    keep_data_unshared(plan.image);
  }
  // bios_boot_image sees only the plans already pushed, so only the first x86 entry with a tree
  // image gets the GRUB 2 address.
  if (settings.grub2_boot_info && options.platform == catalog::kPlatformX86 && bios_boot_image() == nullptr) {
    // The 8 address bytes start at 2548, so the image needs at least 2556 bytes.
    if (plan.image->data_size < uint32_t(kGrub2BootInfoOffset + 8)) {
      return fault_text("Boot image '%s' is too small for --grub2-boot-info (%u bytes, %d needed).\n",
                 options.image_path.c_str(), unsigned(plan.image->data_size), kGrub2BootInfoOffset + 8);
    }
    // Reuses the copy read for the boot information table, so both patches land in one copy.
    if (plan.patched.empty()) {
      boot_file_read got;
      if (maybe_fault failed = read_boot_image(plan.image, size_t(plan.image->data_size) + 1, got)) return failed;
      if (got.data.size() != plan.image->data_size) {
        return fault_text("Boot image file '%s' changed underneath us!\n", plan.image->whole_name.c_str());
      }
      plan.patched = std::move(got.data);
      plan.patched.resize(size_t(sectors_for(plan.image->data_size)) * kSectorSize, '\0');
    }
    plan.grub2_boot_info = true;
    keep_data_unshared(plan.image);
  }
  g_plan.push_back(std::move(plan));
  return {};
}

maybe_fault plan_boot_images() {
  g_plan.clear();
  g_catalog = search_tree_file(image_root, settings.boot_catalog.c_str());
  // The entry must exist and carry EF_BOOT_CATALOG, the flag catalog_create puts on the generated
  // file.
  if (g_catalog == nullptr || !(g_catalog->entry_flags & EF_BOOT_CATALOG)) {
    return fault_text("Uh oh, I cant find the boot catalog '%s'!\n", settings.boot_catalog.c_str());
  }
  // Each plan keeps a pointer into settings.boot_entries, so that vector must not change between
  // planning and writing.
  g_plan.reserve(settings.boot_entries.size());
  for (const auto& options : settings.boot_entries) {
    // The first fault stops planning. The plans already made stay in g_plan.
    if (maybe_fault failed = plan_image(options)) return failed;
  }
  return {};
}

// Linear search of the pending files for the one made from this tree entry.
pending_file* pending_for_entry(const image_entry* entry) {
  for (auto& file : pending_files) {
    if (file.entry == entry) return &file;
  }
  return nullptr;
}

// The file stage copies data by start sector; an image that shares its data
// with a hard link is found by its sector too.
pending_file* pending_at(uint32_t sector) {
  // Returns the first pending file that starts at the sector, which finds the one that carries the
  // data for every entry sharing it.
  for (auto& file : pending_files) {
    if (file.start == sector) return &file;
  }
  return nullptr;
}

maybe_fault write_eltorito(std::FILE* out) {
  std::vector<catalog_entry_fields> fields;
  for (auto& plan : g_plan) {
    // Start sectors are read only now, after layout has assigned the extents.
    if (plan.image != nullptr) {
      plan.fields.start_sector = extent_of(plan.image);
    } else {
      uint64_t bytes = 0;
      // The return value is not checked here, because planning already found this partition.
      appended_partition_extent(plan.options->appended_partition, &plan.fields.start_sector, &bytes);
    }
    fields.push_back(plan.fields);
  }
  pending_file* catalog_file = pending_for_entry(g_catalog);
  // The catalog is built in place, so its pending data must hold at least one full sector.
  if (catalog_file == nullptr || catalog_file->data.size() < kSectorSize) {
    return fault_text("Uh oh, I cant find the boot catalog '%s'!\n", settings.boot_catalog.c_str());
  }
  // The publisher setting becomes the validation entry's ID, cut to 23 bytes.
  if (!build_catalog(reinterpret_cast<uint8_t*>(catalog_file->data.data()), settings.publisher, fields)) {
    return fault_text("Too many El Torito boot entries\n");
  }
  for (auto& plan : g_plan) {
    // Only images that got a boot information table or a GRUB 2 address have their data replaced.
    if (!plan.options->boot_info_table && !plan.grub2_boot_info) continue;
    pending_file* file = pending_at(plan.fields.start_sector);
    if (file == nullptr) return fault_text("Uh oh, I cant find the boot image '%s' !\n", plan.options->image_path.c_str());
    if (plan.options->boot_info_table) {
      // The table records the primary descriptor at session_base + 16, the image's start sector,
      // its byte length and the checksum computed at planning time.
      put_info_table(reinterpret_cast<uint8_t*>(plan.patched.data()), session_base + 16, plan.fields.start_sector,
                     plan.image->data_size, plan.checksum);
    }
    if (plan.grub2_boot_info) {
      // A 2048-byte sector is four 512-byte blocks, so sector 30 gives block 125. The value is
      // written as two little-endian 32-bit halves, low half first.
      uint64_t block = uint64_t(plan.fields.start_sector) * 4 + kGrub2BootInfoBlocks;
      auto* at = reinterpret_cast<uint8_t*>(plan.patched.data()) + kGrub2BootInfoOffset;
      put_le32(at, uint32_t(block));
      put_le32(at + 4, uint32_t(block >> 32));
    }
    // The pending file now serves the patched copy from memory. plan.patched is left empty after
    // the move.
    file->in_memory = true;
    file->patched_copy = true;
    file->data = std::move(plan.patched);
  }
  uint8_t sector[kSectorSize];
  // The descriptor points at the catalog's extent. Exactly one sector is written, matching the
  // single sector that size_step reserved.
  build_boot_record(sector, extent_of(g_catalog));
  write_output(sector, 1, kSectorSize, out);
  return {};
}

}  // namespace

// Checks the options before any planning: at least one image, no entry without an image, and a
// slot count that fits, measured from the platforms alone.
maybe_fault check_eltorito_options() {
  if (!settings.eltorito) return {};
  bool any_image = false;
  // A separate test, so that having no image at all gets its own message before the per-entry
  // check.
  for (const auto& entry : settings.boot_entries) any_image = any_image || !entry.image_path.empty();
  if (!any_image) return fault_text("No boot image specified.\n");
  for (size_t i = 0; i < settings.boot_entries.size(); i++) {
    if (settings.boot_entries[i].image_path.empty()) {
      return fault_text(
                 "El Torito boot entry %d has no boot image: each group after -eltorito-alt-boot needs -b FILE "
                 "(or -e FILE).\n",
                 int(i + 1));
    }
  }
  if (catalog_slots(platforms_only()) > kCatalogMaxSlots) return fault_text("Too many El Torito boot entries\n");
  return {};
}

// Excludes the real file at the catalog's source path so the scan does not add it. It also sets
// the hide flags when either the catalog's image name or that source path matches a hide list.
void catalog_prepare(const std::string& first_source_path) {
  g_catalog_source_path = first_source_path;
  // Adds a slash only when one is missing: "src" and "src/" both lead to "src/" plus the catalog
  // name.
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

// Creates the one-sector catalog entry inside the directory named by the path's leading part, or
// at the root when the path has no slash.
maybe_fault catalog_create() {
  const std::string& path = settings.boot_catalog;
  size_t slash = path.rfind('/');
  image_dir* dir = image_root;
  if (slash != std::string::npos) {
    std::string dir_part = path.substr(0, slash);
    image_entry* found = search_tree_file(image_root, dir_part.c_str());
    if (found == nullptr) return fault_text("Uh oh, I cant find the boot catalog directory '%s'!\n", dir_part.c_str());
    // Takes the last component, so "boot/isolinux" gives "isolinux". Without a slash, rfind
    // returns npos, npos + 1 is 0, and the whole string is used.
    std::string last = dir_part.substr(dir_part.rfind('/') + 1);
    image_dir* match = nullptr;
    // Looks for the directory among the children of the directory that holds the found entry. If
    // several names match, the last one wins.
    for (image_dir* child = found->containing_dir->first_child; child != nullptr; child = child->next_sibling) {
      if (child->dir_name == last) match = child;
    }
    if (match == nullptr) return fault_text("Uh oh, I cant find the boot catalog directory '%s'!\n", last.c_str());
    dir = match;
  }
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  image_entry* entry = new_generated_file_entry(name, dir, kSectorSize);
  entry->entry_flags = g_catalog_flags;
  entry->sort_weight = dir->default_weight;
  // When sort weights are in use, the weight is looked up by the catalog's source path, with the
  // directory's default as the fallback.
  if (sort_weights_in_use()) entry->sort_weight = sort_weight_for(g_catalog_source_path.c_str(), entry->sort_weight);
  map_iso_name(name.c_str(), entry, false);
  std::string sector(kSectorSize, '\0');
  // A catalog hidden from the ISO tree gets no Rock Ridge area and no translation table line.
  if (!(entry->entry_flags & EF_HIDE_ISO)) {
    if (settings.rock_ridge) {
      struct stat status = default_status;
      status.st_mode = S_IFREG | 0444;
      status.st_nlink = 1;
      // The Rock Ridge attributes are those of a read-only regular file with one link, built from
      // default_status.
      generate_rr_area("", name.c_str(), entry, &status, &status, 0);
    }
    if (settings.translation_table) {
      // Name finishing uses the line and then moves the sector into place.
      entry->side_record().table_text = "F\t" + name + "\n";
      entry->whole_name = std::move(sector);
      return {};
    }
  }
  // With no translation line, the zeroed sector is kept in the side record's table_text.
  entry->side_record().table_text = std::move(sector);
  return {};
}

layout_stage eltorito_stage() {
  layout_stage stage;
  stage.name = "Eltorito Volume Descriptor";
  // The size step reserves one sector for the descriptor, the generate step plans the images, and
  // the write step writes the catalog and the descriptor.
  stage.size_step = [](uint32_t) { next_sector++; };
  stage.generate_step = [] { stage_ok(plan_boot_images()); };
  stage.write_step = [](std::FILE* out) { stage_ok(write_eltorito(out)); };
  return stage;
}

// Returns the first x86 plan that has a tree image. Appended-partition entries are skipped because
// their image is null.
const image_entry* bios_boot_image() {
  for (const auto& plan : g_plan) {
    if (plan.fields.platform == catalog::kPlatformX86 && plan.image != nullptr) return plan.image;
  }
  return nullptr;
}

// Returns the first UEFI plan that has a tree image, skipping appended-partition entries in the
// same way.
const image_entry* efi_boot_image() {
  for (const auto& plan : g_plan) {
    if (plan.fields.platform == catalog::kPlatformEfi && plan.image != nullptr) return plan.image;
  }
  return nullptr;
}
