/*
 * Checks and writes the system area and the Sparc boot tail. check_system_area_options runs first
 * and fills the run-local state: the Sun label plan from -B and the hybrid MBR template. The
 * register functions then add stages whose sizing lambdas move next_sector and whose writers later
 * emit the bytes. The writers therefore depend on the checks and on the sizing having run. The Sun
 * label and the -G area can share the system area: the label writes sector 0 and the generic
 * writer fills the remaining sectors.
 */
#include "boot/system_area.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot_file.h"
#include "boot/boot_layout.h"
#include "boot/eltorito.h"
#include "boot/hybrid_mbr.h"
#include "boot/partition_tables.h"
#include "boot/sun_label.h"
#include "diag/diag.h"
#include "diag/fault.h"
#include "run/run_local.h"
#include "run/run_state.h"
#include "run/source_fs.h"
#include "settings/settings.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "writer/layout.h"

namespace {

constexpr uint32_t kSystemAreaSectors = 16;
constexpr const char* kGenericKind = "Generic boot file";

// g_sun is filled by check_sparc_boot, sized by the Sun Boot stage and read by both Sun writers;
// g_mbr_template holds the bytes check_hybrid_mbr read.
run_local<sun_label_plan> g_sun;
run_local<std::string> g_mbr_template;

// Reads up to limit bytes of a named boot input file into data; the fault
// with the given messages when it cannot be opened or read; kind names what
// the file is for ("Boot image", "MBR template", "Generic boot file").
maybe_fault read_boot_input(const std::string& path, size_t limit, const char* open_message, const char* kind,
                            std::string& data) {
  boot_file_read got = read_input_file(path, limit);
  switch (got.status) {
    case boot_file_read::ok:
      break;
    // Both a failed open and a changed identity get the open message; errno is restored from the
    // read result so that errno_fault reports its cause.
    case boot_file_read::open_failed:
    case boot_file_read::identity_changed:
      errno = got.error;
      return errno_fault(open_message, path.c_str());
    case boot_file_read::not_regular:
      return fault_text("%s '%s' is not a regular file.\n", kind, path.c_str());
    case boot_file_read::read_failed:
      errno = got.error;
      return errno_fault("Read error on '%s'.\n", path.c_str());
  }
  data = std::move(got.data);
  return {};
}

maybe_fault check_sparc_boot() {
  std::vector<std::string> names;
  if (!split_sparc_list(settings.sparc_boot_images, &names)) return fault_text("Too many boot partitions.\n");
  std::vector<uint32_t> blocks(names.size(), 0);
  for (size_t i = 0; i < names.size(); i++) {
    // Only names before "..." are files. "..." and empty names keep 0 blocks, which is what
    // start_sun_label expects for them.
    if (names[i] == kSunCopyRest) break;
    if (names[i].empty()) continue;
    struct stat status;
    source_fs& fs = run_fs();
    if (fs.access(source_fs::kCurrentDir, names[i].c_str(), R_OK) != 0 ||
        fs.stat(source_fs::kCurrentDir, names[i].c_str(), &status) != 0) {
      // errno is the one left by the failing access or stat.
      return errno_fault("Cannot access '%s'.\n", names[i].c_str());
    }
    if (!S_ISREG(status.st_mode)) return fault_text("Boot image '%s' is not a regular file.\n", names[i].c_str());
    blocks[i] = sun_blocks_for(uint64_t(status.st_size));
  }
  start_sun_label(&g_sun, names, blocks);
  g_sun.text = settings.sparc_label;
  return {};
}

maybe_fault check_hybrid_mbr() {
  if (settings.sparc_boot) return fault_text("Can't have -isohybrid-mbr with -sparc-boot\n");
  if (settings.generic_boot_count) return fault_text("Can't have -isohybrid-mbr with -generic-boot\n");
  if (settings.hfs) return fault_text("Can't have -isohybrid-mbr with -hfs\n");
  if (!settings.prep_boot.empty()) return fault_text("Can't have -isohybrid-mbr with -prep-boot\n");
  if (settings.has_burnvane_params) return fault_text("Can't have -isohybrid-mbr with -C (a disk boots its first session only)\n");
  bool bios_entry = false;
  for (const auto& entry : settings.boot_entries) bios_entry = bios_entry || entry.platform == 0;
  // write_hybrid_mbr takes the loader's block from the BIOS boot image, so a platform 0 El Torito
  // entry is required.
  if (!settings.eltorito || !bios_entry) {
    return fault_text("-isohybrid-mbr needs an El Torito boot image for PC BIOS (-b FILE).\n");
  }
  const char* path = settings.isohybrid_mbr.c_str();
  if (maybe_fault failed = read_boot_input(path, mbr::kSize, "Cannot open '%s'.\n", "MBR template", g_mbr_template)) {
    return failed;
  }
  // Reading stops at mbr::kSize bytes, and a template shorter than kHybridTemplate bytes is
  // refused.
  if (g_mbr_template.size() < size_t(mbr::kHybridTemplate)) {
    return fault_text("MBR template '%s' is too short: %d bytes, at least %d needed.\n", path,
                      int(g_mbr_template.size()), mbr::kHybridTemplate);
  }
  return {};
}

void write_sun_label(std::FILE* out) {
  std::string sector(kSectorSize, '\0');
  if (settings.generic_boot_count) {
    std::string head;
    if (!stage_ok(read_boot_input(settings.generic_boot, kSectorSize, "Cannot open '%s'.\n", kGenericKind, head))) {
      return;
    }
    // With -G the label sector starts as the generic file's first sector. encode_sun_label then
    // overwrites its first 512 bytes, so only the rest of that sector comes from the file.
    std::memcpy(sector.data(), head.data(), head.size());
  }
  encode_sun_label(g_sun, reinterpret_cast<uint8_t*>(sector.data()));
  write_output(sector.data(), 1, kSectorSize, out);
}

void write_generic_boot(std::FILE* out) {
  std::string area;
  if (!stage_ok(read_boot_input(settings.generic_boot, kSystemAreaSectors * kSectorSize, "Cannot open '%s'.\n",
                                kGenericKind, area))) {
    return;
  }
  // A shorter file is padded with zeros to the full 16 sectors.
  area.resize(kSystemAreaSectors * kSectorSize, '\0');
  // Skipping the file's first sector keeps the system area at 16 sectors from session_base.
  uint32_t first = sectors_written == session_base ? 0 : 1;  // the Sun label took sector 0
  write_output(area.data() + first * kSectorSize, kSystemAreaSectors - first, kSectorSize, out);
}

void write_hybrid_mbr(std::FILE* out) {
  hybrid_mbr_plan plan;
  const image_entry* loader = bios_boot_image();
  // Extents are 2048-byte sectors and the MBR counts 512-byte blocks, hence the factor of 4.
  plan.loader_block = uint64_t(get_le32(loader->iso_record + dr::kExtent)) * 4;
  plan.image_blocks = uint64_t(next_sector) * 4;
  // Tied to the run's time and the image size, so that a rebuild with the
  // same inputs gives the same bytes.
  plan.disk_signature = uint32_t(default_time()) ^ (uint32_t(next_sector) * 2654435761u);
  if (const image_entry* efi = efi_boot_image()) {
    plan.has_efi = true;
    plan.efi_start_block = get_le32(efi->iso_record + dr::kExtent) * 4;
    // Rounds the EFI image size up to whole blocks; for example, 1000 bytes give 2.
    plan.efi_blocks = (efi->data_size + 511) / 512;
  }
  uint8_t sector[kSectorSize] = {};
  build_hybrid_mbr(reinterpret_cast<const uint8_t*>(g_mbr_template.data()), plan, sector);
  write_output(sector, 1, kSectorSize, out);
}

void write_sun_boot(std::FILE* out) {
  // Writes zero sectors up to the next 160-sector boundary, the same padding place_sun_partitions
  // counted: from 1000 sectors written, 1159 % 160 is 39, so 120 zero sectors follow; from 1120,
  // none do.
  write_zero_sectors(159 - (sectors_written + 159) % 160, out);
  for (size_t i = 1; i < g_sun.partitions.size(); i++) {
    const sun_partition& part = g_sun.partitions[i];
    // Copies from "..." on point at data already written, so nothing more is read.
    if (part.name == kSunCopyRest) break;
    if (part.blocks == 0) continue;
    uint32_t sectors = part.blocks / 4;
    std::string data;
    if (!stage_ok(read_boot_input(part.name, size_t(sectors) * kSectorSize, "Cannot open '%s'.\n", "Boot image", data))) {
      return;
    }
    // Pads each file to its whole cylinders, the size the label gives it.
    data.resize(size_t(sectors) * kSectorSize, '\0');
    write_output(data.data(), sectors, kSectorSize, out);
  }
  if (stage_failed()) return;
  diag_printf("Total extents including sparc boot = %u\n", uint32_t(sectors_written - session_base));
}

}  // namespace

maybe_fault check_system_area_options() {
  if (settings.sparc_boot) {
    if (maybe_fault failed = check_sparc_boot()) return failed;
  }
  if (settings.generic_boot_count) {
    std::string nothing;
    // A limit of 0 keeps no data; the call fails early when the -G file cannot be opened or is not
    // a regular file.
    if (maybe_fault failed = read_boot_input(settings.generic_boot, 0, "Cannot open '%s'.\n", kGenericKind, nothing)) {
      return failed;
    }
  }
  if (!settings.isohybrid_mbr.empty()) {
    if (maybe_fault failed = check_hybrid_mbr()) return failed;
  }
  // The partition table options are checked only after every system area check has passed.
  return check_partition_options();
}

void register_system_area_stages() {
  if (settings.sparc_boot) {
    add_stage(stage_place::system_area, {"Sun Disk Label",
                    [](uint32_t) {
                      // The Sun label must be the session's first sector, and it takes exactly one
                      // sector.
                      if (next_sector != session_base) {
                        fail_stage(fault_text("Cannot create sparc boot on offset != 0.\n"));
                        return;
                      }
                      next_sector++;
                    },
                    nullptr, write_sun_label});
  }
  if (settings.generic_boot_count) {
    add_stage(stage_place::system_area, {"Generic Boot",
                    [](uint32_t) {
                      // -G may follow the Sun label, which leaves next_sector at session_base + 1,
                      // and the generic area always ends the system area at 16 sectors.
                      if (next_sector > session_base + 1) {
                        fail_stage(fault_text("Cannot create generic boot on offset != 0.\n"));
                        return;
                      }
                      next_sector = session_base + kSystemAreaSectors;
                    },
                    nullptr, write_generic_boot});
  }
  // Only one of these two writes the MBR in sector 0.
  if (partition_tables_wanted()) {
    register_partition_table_stage();  // writes the MBR with the other tables
  } else if (!settings.isohybrid_mbr.empty()) {
    add_stage(stage_place::system_area,
              {"Hybrid MBR", [](uint32_t) { next_sector = session_base + 1; }, nullptr, write_hybrid_mbr});
  }
}

void register_sparc_boot_tail() {
  if (!settings.sparc_boot) return;
  add_stage(stage_place::tail,
            {"Sun Boot", [](uint32_t start) { next_sector = start + place_sun_partitions(&g_sun, start); }, nullptr,
             write_sun_boot});
  if (settings.pad) add_stage(stage_place::tail, ending_pad_stage());
}
