// Macintosh file format selection and the checked HFS values.
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "driver/options/apply.h"
#include "driver/options/option_table.h"
#include "driver/options/options.h"
#include "settings/settings.h"

namespace {

// Pairs a parser code with the mac_formats bit that the option sets.
struct format_option {
  int code;
  unsigned bit;
};

// Rows follow the mac_format_bit order. --osx-hfs has no row, so MAC_FORMAT_OSX_HFS is never set
// by an option.
constexpr format_option kFormatOptions[] = {
    {OPT_CAP, MAC_FORMAT_CAP},
    {OPT_NETATALK, MAC_FORMAT_NETATALK},
    {OPT_DOUBLE, MAC_FORMAT_DOUBLE},
    {OPT_ETHERSHARE, MAC_FORMAT_ETHERSHARE},
    {OPT_EXCHANGE, MAC_FORMAT_EXCHANGE},
    {OPT_SGI, MAC_FORMAT_SGI},
    {OPT_MACBIN, MAC_FORMAT_MACBIN},
    {OPT_SINGLE, MAC_FORMAT_SINGLE},
    {OPT_USHARE, MAC_FORMAT_USHARE},
    {OPT_XINET, MAC_FORMAT_XINET},
    {OPT_DAVE, MAC_FORMAT_DAVE},
    {OPT_SFM, MAC_FORMAT_SFM},
    {OPT_OSX_DOUBLE, MAC_FORMAT_OSX_DOUBLE},
};

// HFS types and creators are four-character codes.
constexpr std::size_t kHfsCodeLength = 4;

}  // namespace

// Returns false for codes it does not know, so the caller can pass them on. Format options OR in
// their bit, so several formats add up and repeating one changes nothing.
bool apply_mac_option(int code, const char* arg) {
  settings_t& settings = mutable_settings();  // the option parser fills them
  for (const format_option& format : kFormatOptions) {
    if (format.code != code) continue;
    settings.mac_formats |= format.bit;
    return true;
  }
  switch (code) {
    case OPT_OSX_HFS:
      // Returns true, so the option is accepted but sets nothing.
      warn_code(-1, "Warning: --osx-hfs only works on MacOS X ... ignoring\n");
      return true;
    case OPT_NO_MAC_FILES:
      warn_code(-1, "Warning: -no-mac-files no longer used ... ignoring\n");
      return true;
    case OPT_CLUSTER_SIZE:
      // std::atoi takes the leading digits, e.g. "512k" gives 512. The option also selects the
      // Exchange format.
      settings.cluster_size = std::atoi(arg);
      settings.mac_formats |= MAC_FORMAT_EXCHANGE;
      return true;
    case OPT_HFS_TYPE:
      // The value must be exactly four characters, e.g. "TEXT"; any other length goes to
      // fatal_code.
      if (std::strlen(arg) != kHfsCodeLength) fatal_code(-1, "HFS default TYPE string has illegal length.\n");
      settings.hfs_type = arg;
      // Counts how often the type was given, rather than just recording that it was.
      ++settings.hfs_type_given;
      return true;
    case OPT_HFS_CREATOR:
      if (std::strlen(arg) != kHfsCodeLength) {
        fatal_code(-1, "HFS default CREATOR string has illegal length.\n");
      }
      settings.hfs_creator = arg;
      ++settings.hfs_creator_given;
      return true;
    default:
      return false;
  }
}
