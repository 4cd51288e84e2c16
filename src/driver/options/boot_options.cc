// Boot options: the El Torito entries, Sparc, generic and PReP boot images.
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/diag.h"
#include "driver/options/apply.h"
#include "driver/options/option_table.h"
#include "run/run_local.h"
#include "settings/settings.h"

namespace {

// Set by -eltorito-alt-boot: the last entry is complete and the next boot
// option starts a new one. A trailing -eltorito-alt-boot thus adds no empty
// entry.
run_local<bool> g_entry_closed;

// Platform for the next entry that gets its image through -b; -1 none given.
run_local<int> g_next_platform{-1};

// The entry the boot options fill; the first boot option makes it.
boot_entry_options& current_boot_entry() {
  settings_t& settings = mutable_settings();  // the option parser fills them
  if (settings.boot_entries.empty() || g_entry_closed) {
    settings.boot_entries.emplace_back();
    g_entry_closed = false;
  }
  return settings.boot_entries.back();
}

// A load segment or sector count: C notation, the whole argument, from
// lowest to 65535.
int read_load_number(const char* arg, long lowest, const char* invalid) {
  char* end = nullptr;
  long value = std::strtol(arg, &end, 0);
  if (arg[0] == '\0' || *end != '\0' || value < lowest || value > 65535) fatal_code(-1, "%s", invalid);
  return static_cast<int>(value);
}

constexpr std::size_t kMaxPrepBoot = 4;

// An El Torito platform: a name or a number from 0 to 255.
int read_platform(const char* arg) {
  struct named {
    const char* name;
    int id;
  };
  static constexpr named kNames[] = {{"x86", 0x00}, {"PPC", 0x01}, {"Mac", 0x02}, {"efi", 0xEF}};
  for (const named& entry : kNames) {
    if (std::strcmp(arg, entry.name) == 0) return entry.id;
  }
  char* end = nullptr;
  long value = std::strtol(arg, &end, 0);
  if (arg[0] == '\0' || *end != '\0' || value < 0 || value > 255) {
    fatal_code(-1, "Unknown El Torito platform '%s': use x86, PPC, Mac, efi or a number from 0 to 255.\n", arg);
  }
  return int(value);
}

// The El Torito image of -e may be an appended partition instead of a file
// of the tree: "--interval:appended_partition_N:all::" (also without "all").
// Returns N, 0 when the argument is a path.
int appended_partition_interval(const char* arg) {
  static constexpr const char kPrefix[] = "--interval:appended_partition_";
  if (std::strncmp(arg, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* rest = arg + sizeof kPrefix - 1;
  if (rest[0] < '1' || rest[0] > '4' || (std::strcmp(rest + 1, ":all::") != 0 && std::strcmp(rest + 1, ":::") != 0)) {
    fatal_code(-1, "Unknown boot image interval '%s': use --interval:appended_partition_N:all:: with N from 1 to 4.\n",
               arg);
  }
  return rest[0] - '0';
}

// -checksum_algorithm_iso: a comma-separated list of digest names.
void check_checksum_algorithms(const char* list) {
  static constexpr const char* kKnown[] = {"md5", "sha1", "sha256", "sha512"};
  std::string text = list;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    bool known = false;
    for (const char* candidate : kKnown) known = known || name == candidate;
    if (!known) {
      fatal_code(-1, "Unknown checksum algorithm '%s' in -checksum_algorithm_iso: use md5, sha1, sha256 or sha512.\n",
                 name.c_str());
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace

void apply_append_partition(const char* number, const char* type, const char* path) {
  settings_t& settings = mutable_settings();  // the option parser fills them
  if (number == nullptr || type == nullptr || path == nullptr) {
    fatal_code(-1, "-append_partition needs three arguments: N TYPE FILE\n");
  }
  if (number[0] < '1' || number[0] > '4' || number[1] != '\0') {
    fatal_code(-1, "Appended partition number '%s' invalid: use 1 to 4.\n", number);
  }
  int n = number[0] - '0';
  for (const auto& part : settings.appended_partitions) {
    if (part.number == n) fatal_code(-1, "Appended partition %d is given twice.\n", n);
  }
  if (path[0] == '\0') fatal_code(-1, "Required appended partition pathname missing\n");
  settings.appended_partitions.push_back({n, type, path});
}

void reset_boot_option_state() {
  g_entry_closed = false;
  g_next_platform = -1;
}

bool apply_boot_option(int code, const char* arg) {
  settings_t& settings = mutable_settings();  // the option parser fills them
  switch (code) {
    case OPT_ELTORITO_BOOT:
      if (arg == nullptr || arg[0] == '\0') fatal_code(-1, "Required Eltorito boot image pathname missing\n");
      current_boot_entry().image_path = arg;
      current_boot_entry().platform = g_next_platform >= 0 ? g_next_platform.get() : 0;
      g_next_platform = -1;
      return true;
    case OPT_EFI_BOOT:
      if (arg == nullptr || arg[0] == '\0') fatal_code(-1, "Required EFI boot image pathname missing\n");
      settings.eltorito = true;
      current_boot_entry().image_path = arg;
      current_boot_entry().platform = 0xEF;
      current_boot_entry().appended_partition = appended_partition_interval(arg);
      return true;
    case OPT_PARTITION_OFFSET:
      if (arg == nullptr || std::strcmp(arg, "16") != 0) {
        fatal_code(-1, "Partition offset '%s' invalid: only 16 is supported.\n", arg != nullptr ? arg : "");
      }
      settings.partition_offset = 16;
      return true;
    case OPT_EFI_BOOT_PART:
      if (arg == nullptr || std::strcmp(arg, "--efi-boot-image") != 0) {
        fatal_code(-1, "-efi-boot-part '%s' invalid: only --efi-boot-image is supported.\n", arg != nullptr ? arg : "");
      }
      settings.efi_boot_part = true;
      return true;
    case OPT_CHECKSUM_ALGORITHM_ISO:
      check_checksum_algorithms(arg != nullptr ? arg : "");
      settings.checksum_algorithm_iso = arg;
      return true;
    case OPT_ELTORITO_PLATFORM:
      settings.eltorito = true;
      g_next_platform = read_platform(arg);
      return true;
    case OPT_ISOHYBRID_MBR:
      if (arg == nullptr || arg[0] == '\0') fatal_code(-1, "Required MBR template pathname missing\n");
      settings.isohybrid_mbr = arg;
      return true;
    case OPT_ELTORITO_ALT_BOOT:
      g_entry_closed = true;
      return true;
    case OPT_NO_EMUL_BOOT:
      current_boot_entry().no_emul_boot = true;
      return true;
    case OPT_HARD_DISK_BOOT:
      current_boot_entry().hard_disk_boot = true;
      return true;
    case OPT_NO_BOOT:
      current_boot_entry().no_boot = true;
      return true;
    case OPT_BOOT_INFO_TABLE:
      current_boot_entry().boot_info_table = true;
      return true;
    case OPT_BOOT_LOAD_SEG:
      current_boot_entry().load_segment = read_load_number(arg, 0, "Boot image load address invalid.\n");
      return true;
    case OPT_BOOT_LOAD_SIZE:
      // Loading nothing is never what is meant: 0 would silently fall back
      // to the image's whole size.
      current_boot_entry().load_size = read_load_number(arg, 1, "Boot image load size invalid.\n");
      return true;

    case OPT_SPARC_BOOT:
      ++settings.sparc_boot;
      return true;
    case OPT_GENERIC_BOOT:
      ++settings.generic_boot_count;
      return true;
    case OPT_PREP_BOOT:
      if (settings.prep_boot.size() >= kMaxPrepBoot) {
        fatal_code(-1, "Maximum of 4 PReP boot images are allowed\n");
      }
      if (arg == nullptr || arg[0] == '\0') fatal_code(-1, "Required PReP boot image pathname missing\n");
      settings.prep_boot.push_back(arg);
      return true;
    default:
      return false;
  }
}
