// Boot options: the El Torito entries, Sparc, generic and PReP boot images.
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
