#include "boot/partition_tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "boot/boot_file.h"
#include "boot/boot_layout.h"
#include "boot/eltorito.h"
#include "boot/gpt.h"
#include "boot/hybrid_mbr.h"
#include "boot/partition_layout.h"
#include "diag/diag.h"
#include "diag/fault.h"
#include "iso9660/byte_sink.h"
#include "iso9660/bytes.h"
#include "run/run_local.h"
#include "settings/settings.h"
#include "tree/tree.h"
#include "writer/layout.h"

namespace {

constexpr uint32_t kSystemAreaSectors = 16;
constexpr uint32_t kBlocksPerSector = kSectorSize / kDiskBlock;
// The isolinux-style and GRUB 2 MBR boot code both load their next stage from
// the 512-byte block recorded at kHybridBootLba; GRUB 2's core image starts
// 2048 bytes (4 blocks) into its El Torito boot image.
constexpr uint64_t kGrub2CoreBlockOffset = 4;
// Partition type of the entry over the ISO 9660 data when it is the only one
// ("hidden NTFS", which no system tries to mount), as the hybrid MBR has it.
constexpr uint8_t kTypeIsoData = 0x17;

struct appended {
  int number = 0;
  partition_type_text type;
  std::string path;
  uint64_t bytes = 0;
  uint32_t start = 0;  // sector, set by the tail's size step
};

run_local<std::vector<appended>> g_appended;
run_local<std::string> g_boot_code;  // MBR boot code: -isohybrid-mbr or --grub2-mbr
run_local<partition_type_text> g_iso_type;
run_local<uint32_t> g_tail_start;   // first sector after the ISO 9660 data and its padding
run_local<uint32_t> g_backup_start;  // first sector of the GPT backup stage

bool gpt_wanted() {
  return settings.isohybrid_gpt_basdat || settings.appended_part_as_gpt || settings.efi_boot_part;
}

maybe_fault read_boot_code(const std::string& path, std::string& code) {
  boot_file_read got = read_input_file(path, mbr::kSize);
  if (got.status == boot_file_read::not_regular) return fault_text("Boot image '%s' is not a regular file.\n", path.c_str());
  if (got.status != boot_file_read::ok) {
    errno = got.error;
    return errno_fault("Cannot open '%s'.\n", path.c_str());
  }
  if (got.data.size() < size_t(mbr::kHybridTemplate)) {
    return fault_text("MBR template '%s' is too short: %d bytes, at least %d needed.\n", path.c_str(),
                      int(got.data.size()), mbr::kHybridTemplate);
  }
  code = std::move(got.data);
  return {};
}

maybe_fault check_appended_file(appended& part) {
  struct stat status;
  const char* path = part.path.c_str();
  if (stat(path, &status) != 0) return errno_fault("Appended partition %d: cannot access '%s'.\n", part.number, path);
  if (S_ISDIR(status.st_mode)) return fault_text("Appended partition %d: '%s' is a directory, not a file.\n", part.number, path);
  if (!S_ISREG(status.st_mode)) return fault_text("Appended partition %d: '%s' is not a regular file.\n", part.number, path);
  if (status.st_size == 0) return fault_text("Appended partition %d: '%s' is empty.\n", part.number, path);
  boot_file_read got = read_input_file(part.path, 0);
  if (got.status != boot_file_read::ok) {
    errno = got.error;
    return errno_fault("Appended partition %d: cannot open '%s'.\n", part.number, path);
  }
  part.bytes = uint64_t(status.st_size);
  return {};
}

guid type_guid(const partition_type_text& type, const char* fallback) {
  guid out;
  if (type.is_guid) {
    parse_guid(type.guid, &out);
    return out;
  }
  const char* text = fallback;
  if (type.byte == mbr::kTypeEfiSystem) text = gpt_type::kEfiSystem;
  if (type.byte == 0x83) text = gpt_type::kLinuxData;
  parse_guid(text, &out);
  return out;
}

// The EFI boot image in the ISO 9660 data (a file of the tree), in sectors.
bool tree_efi_image(uint32_t* start, uint32_t* sectors, uint64_t* bytes) {
  for (const auto& entry : settings.boot_entries) {
    if (entry.platform == catalog::kPlatformEfi && entry.appended_partition != 0) return false;
  }
  const image_entry* efi = efi_boot_image();
  if (efi == nullptr || efi->data_size == 0) return false;
  *start = get_le32(efi->iso_record + dr::kExtent);
  *sectors = sectors_for(efi->data_size);
  *bytes = efi->data_size;
  return true;
}

std::string guid_seed() {
  // The run's time (SOURCE_DATE_EPOCH when set), the volume name, the size
  // and where every file's data lies: a rebuild of the same tree gets the
  // same GUIDs, another tree other ones.
  std::string seed = std::to_string(int64_t(default_time())) + "|" + settings.volid + "|" + std::to_string(next_sector);
  for (const auto& file : pending_files) {
    seed += "|" + std::to_string(file.start) + ":" + std::to_string(file.size);
  }
  for (const auto& part : g_appended.get()) seed += "|a" + std::to_string(part.start) + ":" + std::to_string(part.bytes);
  return seed;
}

gpt_plan plan_gpt(uint64_t entries_lba) {
  gpt_plan plan;
  std::string seed = guid_seed();
  plan.disk = derived_guid(seed, 0);
  plan.total_blocks = uint64_t(next_sector) * kBlocksPerSector;
  plan.entries_lba = entries_lba;
  std::vector<bool> taken(gpt_entry::kCount, false);
  for (const auto& part : g_appended.get()) {
    gpt_partition entry;
    entry.slot = uint32_t(part.number - 1);
    entry.type = type_guid(part.type, gpt_type::kBasicData);
    entry.first_lba = uint64_t(part.start) * kBlocksPerSector;
    entry.last_lba = entry.first_lba + sectors_for(part.bytes) * uint64_t(kBlocksPerSector) - 1;
    entry.name = "Appended" + std::to_string(part.number);
    taken[entry.slot] = true;
    plan.partitions.push_back(entry);
  }
  // The ISO 9660 data from the end of the system area, with the EFI boot image
  // of the tree as a partition of its own cut out of it (partitions of a GPT
  // must not overlap).
  guid iso_type = type_guid(g_iso_type.get().is_guid ? g_iso_type.get() : partition_type_text{}, gpt_type::kBasicData);
  uint64_t iso_first = uint64_t(session_base + (settings.partition_offset != 0 ? settings.partition_offset
                                                                              : kSystemAreaSectors)) * kBlocksPerSector;
  uint64_t iso_end = uint64_t(g_tail_start) * kBlocksPerSector;
  std::vector<gpt_partition> own;
  uint32_t efi_start = 0, efi_sectors = 0;
  uint64_t efi_bytes = 0;  // the partition covers the image's whole sectors
  bool efi = (settings.isohybrid_gpt_basdat || settings.efi_boot_part) && tree_efi_image(&efi_start, &efi_sectors, &efi_bytes);
  auto iso_piece = [&](uint64_t first, uint64_t end) {
    if (end <= first) return;
    gpt_partition entry;
    entry.type = iso_type;
    entry.first_lba = first;
    entry.last_lba = end - 1;
    entry.name = "ISO9660";
    own.push_back(entry);
  };
  if (efi) {
    uint64_t efi_first = uint64_t(efi_start) * kBlocksPerSector;
    iso_piece(iso_first, efi_first);
    gpt_partition entry;
    parse_guid(gpt_type::kEfiSystem, &entry.type);
    entry.first_lba = efi_first;
    entry.last_lba = efi_first + uint64_t(efi_sectors) * kBlocksPerSector - 1;  // its whole sectors
    entry.name = "EFI boot image";
    own.push_back(entry);
    iso_piece(uint64_t(efi_start + efi_sectors) * kBlocksPerSector, iso_end);
  } else {
    iso_piece(iso_first, iso_end);
  }
  uint32_t slot = 0;
  for (auto& entry : own) {
    while (taken[slot]) slot++;
    entry.slot = slot;
    taken[slot] = true;
    plan.partitions.push_back(entry);
  }
  for (size_t i = 0; i < plan.partitions.size(); i++) plan.partitions[i].unique = derived_guid(seed, uint32_t(i + 1));
  return plan;
}

void build_mbr_block(uint8_t* out) {
  std::memset(out, 0, mbr::kSize);
  if (!g_boot_code.get().empty()) {
    std::memcpy(out, g_boot_code.get().data(), mbr::kHybridTemplate);
    uint64_t block = 0;
    if (const image_entry* loader = bios_boot_image()) {
      block = uint64_t(get_le32(loader->iso_record + dr::kExtent)) * kBlocksPerSector;
      if (!settings.grub2_mbr.empty()) block += kGrub2CoreBlockOffset;
    }
    put_le32(out + mbr::kHybridBootLba, uint32_t(block));
    put_le32(out + mbr::kHybridBootLba + 4, uint32_t(block >> 32));
  }
  put_le32(out + mbr::kDiskSignature, uint32_t(default_time()) ^ (uint32_t(next_sector) * 2654435761u));
  mbr_partition parts[mbr::kPartitionCount];
  uint64_t total = uint64_t(next_sector) * kBlocksPerSector;
  if (gpt_wanted()) {
    // UEFI 2.10, 5.2.3: one partition of type 0xEE from LBA 1 over the disk.
    // With boot code the entry is active: BIOS boot code and the readers of
    // hybrid images look for an active partition, which UEFI firmware ignores.
    bool active = settings.mbr_force_bootable || !g_boot_code.get().empty();
    parts[0] = {active, protective_mbr::kTypeGpt, protective_mbr::kStartLba,
                std::min<uint64_t>(total - protective_mbr::kStartLba, UINT32_MAX)};
  } else {
    uint32_t efi_start = 0, efi_sectors = 0;
    uint64_t efi_bytes = 0;
    bool efi = !settings.isohybrid_mbr.empty() && tree_efi_image(&efi_start, &efi_sectors, &efi_bytes);
    bool efi_appended = false;
    for (const auto& part : g_appended.get()) efi_appended = efi_appended || part.type.byte == mbr::kTypeEfiSystem;
    // Next to an EFI partition the entry over the image has type 0, which
    // UEFI firmware and partition tools pass over (it would overlap the
    // others, or hold the MBR itself) while BIOS boot code still finds it
    // active.
    // From -partition_offset on, the entry holds neither the MBR nor an
    // appended partition: it keeps its type.
    uint8_t iso_type = efi || (efi_appended && settings.partition_offset == 0) ? 0 : kTypeIsoData;
    if (!g_iso_type.get().is_guid && !settings.iso_mbr_part_type.empty()) iso_type = g_iso_type.get().byte;
    bool active = !g_boot_code.get().empty() || settings.mbr_force_bootable;
    // A protective label leaves block 0 (the MBR) out of its partition;
    // with -partition_offset the partition holds the file system that
    // counts from its start.
    uint64_t first = settings.protective_msdos_label ? 1 : 0;
    if (settings.partition_offset != 0) first = uint64_t(session_base + settings.partition_offset) * kBlocksPerSector;
    parts[0] = {active, iso_type, first, uint64_t(g_tail_start) * kBlocksPerSector - first};
    if (efi) {
      parts[1] = {false, mbr::kTypeEfiSystem, uint64_t(efi_start) * kBlocksPerSector, (efi_bytes + kDiskBlock - 1) / kDiskBlock};
    }
    for (const auto& part : g_appended.get()) {
      parts[part.number - 1] = {false, part.type.byte, uint64_t(part.start) * kBlocksPerSector,
                                uint64_t(sectors_for(part.bytes)) * kBlocksPerSector};
    }
  }
  for (int i = 0; i < mbr::kPartitionCount; i++) put_mbr_partition(out + mbr::kPartitionTable + i * mbr::kEntrySize, parts[i]);
  out[mbr::kSignature] = 0x55;
  out[mbr::kSignature + 1] = 0xAA;
}

struct apm_part {
  std::string name, type;
  uint64_t start_block = 0, blocks = 0;  // in the map's block size
};

void put_apm_entry(uint8_t* out, const apm_part& part, uint32_t map_entries) {
  put_be16(out + apm_entry::kSignature, apm_entry::kSignatureValue);
  put_be32(out + apm_entry::kMapEntries, map_entries);
  put_be32(out + apm_entry::kStartBlock, uint32_t(part.start_block));
  put_be32(out + apm_entry::kBlockCount, uint32_t(part.blocks));
  std::memcpy(out + apm_entry::kName, part.name.data(), std::min<size_t>(part.name.size(), apm_entry::kTextLength - 1));
  std::memcpy(out + apm_entry::kType, part.type.data(), std::min<size_t>(part.type.size(), apm_entry::kTextLength - 1));
  put_be32(out + apm_entry::kDataCount, uint32_t(part.blocks));
  put_be32(out + apm_entry::kStatus, apm_entry::kStatusInUse);
}

// The Apple partition map: the map itself, the EFI boot image, and the
// ISO 9660 data as the HFS+ placeholder. In 2048-byte blocks next to a GPT
// (whose header holds 512-byte block 1), else in 512-byte blocks.
uint32_t emit_apm(byte_sink& area) {
  uint32_t block_size = gpt_wanted() ? kSectorSize : kDiskBlock;
  uint64_t per_sector = kSectorSize / block_size;
  std::vector<apm_part> parts;
  parts.push_back({"Apple", apm_entry::kTypeMap, 1, 0});
  uint32_t efi_start = 0, efi_sectors = 0;
  uint64_t efi_bytes = 0;
  if (tree_efi_image(&efi_start, &efi_sectors, &efi_bytes)) {
    parts.push_back({"EFI", apm_entry::kTypeHfs, efi_start * per_sector, (efi_bytes + block_size - 1) / block_size});
  } else {
    for (const auto& part : g_appended.get()) {
      if (part.type.is_guid || part.type.byte != mbr::kTypeEfiSystem) continue;
      parts.push_back({"EFI", apm_entry::kTypeHfs, part.start * per_sector, (part.bytes + block_size - 1) / block_size});
      break;
    }
  }
  // The placeholder over the ISO 9660 data leaves out an EFI image inside
  // it (two pieces then): readers of the map refuse overlapping partitions.
  uint64_t iso_first = (session_base + kSystemAreaSectors) * per_sector;
  uint64_t iso_end = uint64_t(g_tail_start) * per_sector;
  uint64_t efi_first = parts.size() > 1 ? parts[1].start_block : 0;
  if (efi_first >= iso_first && efi_first < iso_end) {
    // The EFI image of the tree takes whole sectors.
    uint64_t efi_end = std::min<uint64_t>(iso_end, efi_first + uint64_t(efi_sectors) * per_sector);
    if (efi_first > iso_first) parts.push_back({"HFSPLUS_Hybrid", apm_entry::kTypeHfs, iso_first, efi_first - iso_first});
    if (iso_end > efi_end) parts.push_back({"HFSPLUS_Hybrid", apm_entry::kTypeHfs, efi_end, iso_end - efi_end});
  } else {
    parts.push_back({"HFSPLUS_Hybrid", apm_entry::kTypeHfs, iso_first, iso_end - iso_first});
  }
  // The map's own partition: its entries, or in 512-byte blocks every block
  // up to the ISO 9660 data, room that readers of the map count on (they
  // take a map of N blocks to hold at most N / 2 + 1 partitions).
  parts[0].blocks = block_size == kDiskBlock ? iso_first - 1 : parts.size();
  uint8_t ddm[apm_ddm::kOverlayBytes];
  put_be16(ddm + apm_ddm::kSignature, apm_ddm::kSignatureValue);
  put_be16(ddm + apm_ddm::kBlockSize, uint16_t(block_size));
  area.fill(0, ddm, sizeof ddm);
  for (size_t i = 0; i < parts.size(); i++) {
    uint8_t entry[apm_entry::kSize] = {};
    put_apm_entry(entry, parts[i], uint32_t(parts.size()));
    area.fill(uint32_t((i + 1) * block_size), entry, apm_entry::kSize);
  }
  return uint32_t((parts.size() + 1) * block_size);
}

run_local<gpt_plan> g_gpt;

void write_partition_tables(std::FILE* out) {
  storing_sink area(kSystemAreaSectors * kSectorSize);
  area.reserve(kSystemAreaSectors * kSectorSize);
  uint8_t block[mbr::kSize];
  build_mbr_block(block);
  area.fill(0, block, mbr::kSize);
  uint32_t apm_end = 0;
  if (settings.isohybrid_apm_hfsplus) apm_end = emit_apm(area);
  if (gpt_wanted()) {
    // The entry array follows the header, or the Apple partition map when
    // that holds the blocks after it.
    uint64_t entries_lba = std::max<uint64_t>(2, (apm_end + kDiskBlock - 1) / kDiskBlock);
    g_gpt = plan_gpt(entries_lba);
    storing_sink header;
    emit_gpt_header(g_gpt, false, header);
    area.fill(kDiskBlock, header.bytes().data(), kDiskBlock);
    storing_sink entries;
    emit_gpt_entries(g_gpt, entries);
    area.fill(uint32_t(entries_lba * kDiskBlock), entries.bytes().data(), uint32_t(entries.bytes().size()));
  }
  write_output(area.bytes().data(), kSystemAreaSectors, kSectorSize, out);
}

void write_appended(std::FILE* out) {
  for (const auto& part : g_appended.get()) {
    boot_file_read got = read_input_file(part.path, size_t(part.bytes) + 1);
    if (got.status != boot_file_read::ok) {
      errno = got.error;
      fail_stage(errno_fault("Appended partition %d: cannot open '%s'.\n", part.number, part.path.c_str()));
      return;
    }
    if (got.data.size() != part.bytes) {
      fail_stage(fault_text("Appended partition %d: '%s' changed underneath us!\n", part.number, part.path.c_str()));
      return;
    }
    uint32_t sectors = sectors_for(part.bytes);
    got.data.resize(size_t(sectors) * kSectorSize, '\0');
    write_output(got.data.data(), sectors, kSectorSize, out);
    if (stage_failed()) return;
  }
}

void write_gpt_backup(std::FILE* out) {
  storing_sink tail;
  emit_gpt_backup(g_gpt, uint64_t(g_backup_start) * kBlocksPerSector, tail);
  write_output(tail.bytes().data(), tail.bytes().size() / kSectorSize, kSectorSize, out);
}

}  // namespace

bool parse_partition_type(const std::string& text, partition_type_text* out) {
  guid value;
  if (parse_guid(text, &value)) {
    out->is_guid = true;
    out->guid = text;
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || number < 0 || number > 255 || text[0] == '-' || text[0] == '+') return false;
  out->is_guid = false;
  out->byte = uint8_t(number);
  return true;
}

bool partition_tables_wanted() {
  return gpt_wanted() || settings.isohybrid_apm_hfsplus || !settings.appended_partitions.empty() ||
         !settings.grub2_mbr.empty() || settings.protective_msdos_label || settings.mbr_force_bootable ||
         !settings.iso_mbr_part_type.empty() || settings.partition_offset != 0;
}

maybe_fault check_partition_options() {
  if (!partition_tables_wanted() && !settings.grub2_boot_info && settings.partition_offset == 0) {
    for (const auto& entry : settings.boot_entries) {
      if (entry.appended_partition != 0) {
        return fault_text("The El Torito boot image '%s' names appended partition %d, which -append_partition does not give.\n",
                   entry.image_path.c_str(), entry.appended_partition);
      }
    }
    return {};
  }
  // One owner of the system area.
  if (settings.sparc_boot) return fault_text("Can't have partition tables with -sparc-boot\n");
  if (settings.generic_boot_count) return fault_text("Can't have partition tables with -generic-boot\n");
  if (settings.hfs) return fault_text("Can't have partition tables with -hfs\n");
  if (!settings.prep_boot.empty()) return fault_text("Can't have partition tables with -prep-boot\n");
  if (settings.chrp_boot) return fault_text("Can't have partition tables with -chrp-boot\n");
  if (!settings.isohybrid_mbr.empty() && !settings.grub2_mbr.empty()) {
    return fault_text("Can't have -isohybrid-mbr with --grub2-mbr (one MBR boot code)\n");
  }
  if (settings.has_burnvane_params) return fault_text("Can't have partition tables with -C (a disk boots its first session only)\n");
  if (settings.partition_offset != 0 && settings.udf) {
    return fault_text("Can't have -partition_offset with -udf (the UDF descriptors take the sectors of partition 1's)\n");
  }
  if (!settings.iso_mbr_part_type.empty()) {
    partition_type_text type;
    if (!parse_partition_type(settings.iso_mbr_part_type, &type)) {
      return fault_text("Partition type '%s' of -iso_mbr_part_type invalid: use a byte (0x00 to 0xff) or a GUID.\n",
                 settings.iso_mbr_part_type.c_str());
    }
    if (type.is_guid && !gpt_wanted()) {
      return fault_text("Partition type '%s' of -iso_mbr_part_type is a GUID, but the image gets no GPT.\n",
                 settings.iso_mbr_part_type.c_str());
    }
    g_iso_type = type;
  }
  bool bios_entry = false, efi_tree_entry = false;
  for (const auto& entry : settings.boot_entries) {
    bios_entry = bios_entry || entry.platform == 0;
    efi_tree_entry = efi_tree_entry || (entry.platform == catalog::kPlatformEfi && entry.appended_partition == 0);
  }
  if (settings.partition_offset != 0 && gpt_wanted() && efi_tree_entry &&
      (settings.isohybrid_gpt_basdat || settings.efi_boot_part)) {
    return fault_text("Can't have -partition_offset with a GPT partition for the EFI boot image of the tree: partition 1 "
                      "would end inside its file system (append the EFI boot image with -append_partition).\n");
  }
  if (!settings.grub2_mbr.empty()) {
    if (!settings.eltorito || !bios_entry) return fault_text("--grub2-mbr needs an El Torito boot image for PC BIOS (-b FILE).\n");
    if (maybe_fault failed = read_boot_code(settings.grub2_mbr, g_boot_code)) return failed;
  } else if (!settings.isohybrid_mbr.empty()) {
    if (maybe_fault failed = read_boot_code(settings.isohybrid_mbr, g_boot_code)) return failed;
  }
  if (settings.efi_boot_part && !efi_tree_entry) {
    return fault_text("-efi-boot-part --efi-boot-image needs an EFI boot image of the tree (-e FILE).\n");
  }
  g_appended.clear();
  for (const auto& given : settings.appended_partitions) {
    appended part;
    part.number = given.number;
    part.path = given.path;
    if (!parse_partition_type(given.type_text, &part.type)) {
      return fault_text("Partition type '%s' of appended partition %d invalid: use a byte (0x00 to 0xff) or a GUID.\n",
                 given.type_text.c_str(), given.number);
    }
    if (part.type.is_guid && !gpt_wanted()) {
      return fault_text("Appended partition %d has the GUID type '%s': that needs -appended_part_as_gpt.\n", given.number,
                 given.type_text.c_str());
    }
    if (part.number == 1 && settings.partition_offset != 0) {
      return fault_text("Appended partition 1 is given twice: with -partition_offset partition 1 holds the ISO 9660 file system.\n");
    }
    if (!gpt_wanted()) {
      if (part.number == 1) {
        return fault_text("Appended partition 1 is given twice: the MBR has the ISO 9660 data as partition 1.\n");
      }
      if (part.number == 2 && !settings.isohybrid_mbr.empty() && efi_tree_entry) {
        return fault_text("Appended partition 2 is given twice: the MBR has the EFI boot image of the tree as partition 2.\n");
      }
    }
    if (maybe_fault failed = check_appended_file(part)) return failed;
    g_appended.push_back(part);
  }
  std::sort(g_appended.begin(), g_appended.end(), [](const appended& a, const appended& b) { return a.number < b.number; });
  for (const auto& entry : settings.boot_entries) {
    if (entry.appended_partition == 0) continue;
    bool found = false;
    for (const auto& part : g_appended.get()) found = found || part.number == entry.appended_partition;
    if (!found) {
      return fault_text("The El Torito boot image '%s' names appended partition %d, which -append_partition does not give.\n",
                 entry.image_path.c_str(), entry.appended_partition);
    }
  }
  if (settings.grub2_boot_info && !bios_entry) {
    return fault_text("--grub2-boot-info needs an El Torito boot image for PC BIOS (-b FILE).\n");
  }
  return {};
}

void register_partition_table_stage() {
  if (!partition_tables_wanted()) return;
  add_stage(stage_place::system_area, {"Partition tables",
                                       [](uint32_t) { next_sector = session_base + kSystemAreaSectors; }, nullptr,
                                       write_partition_tables});
}

void register_partition_tail() {
  if (!partition_tables_wanted()) return;
  add_stage(stage_place::tail, {"Appended partitions",
                                [](uint32_t start) {
                                  g_tail_start = start;
                                  next_sector = start;
                                  for (auto& part : g_appended.get()) {
                                    part.start = next_sector;
                                    next_sector += sectors_for(part.bytes);
                                  }
                                },
                                nullptr, write_appended});
  if (gpt_wanted()) {
    add_stage(stage_place::tail, {"GPT backup",
                                  [](uint32_t start) {
                                    g_backup_start = start;
                                    next_sector = start + uint32_t((kGptBackupBlocks * kDiskBlock + kSectorSize - 1) / kSectorSize);
                                  },
                                  nullptr, write_gpt_backup});
  }
}

bool appended_partition_extent(int n, uint32_t* start, uint64_t* bytes) {
  for (const auto& part : g_appended.get()) {
    if (part.number != n) continue;
    *start = part.start;
    *bytes = part.bytes;
    return true;
  }
  return false;
}
