#include "hfs/mac_names.h"

#include <cstring>

#include "hfs/mac_info.h"
#include "names/charset.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct reserved_set {
  uint32_t row;
  const char* const* names;
};

constexpr const char* kCap[] = {".finderinfo", ".resource", ".ADeskTop", ".IDeskTop",
                                "Network Trash Folder", ".rootinfo", nullptr};
constexpr const char* kNetatalk[] = {".AppleDouble", ".AppleDesktop", nullptr};
constexpr const char* kDouble[] = {"%RootInfo", nullptr};
constexpr const char* kEthershare[] = {".rsrc", ".Desktop", ".DeskServer", ".Label", nullptr};
constexpr const char* kExchange[] = {"RESOURCE.FRK", "FINDER.DAT", "DESKTOP", "FILEID.DAT",
                                     "resource.frk", "finder.dat", "desktop", "fileid.dat", nullptr};
constexpr const char* kXinet[] = {".HSResource", ".HSancillary", nullptr};
constexpr const char* kDave[] = {"resource.frk", "DesktopFolderDB", nullptr};

constexpr reserved_set kReserved[] = {
    {MAC_ROW_CAP, kCap},           {MAC_ROW_NETATALK, kNetatalk},       {MAC_ROW_DOUBLE, kDouble},
    {MAC_ROW_ETHERSHARE, kEthershare}, {MAC_ROW_EXCHANGE_UPPER, kExchange}, {MAC_ROW_EXCHANGE_LOWER, kExchange},
    {MAC_ROW_XINET, kXinet},       {MAC_ROW_DAVE, kDave},
};

bool selected(uint32_t mask, uint32_t row) { return (mask >> row) & 1u; }

bool ends_with(const char* name, const char* suffix) {
  size_t length = std::strlen(name), suffix_length = std::strlen(suffix);
  return length >= suffix_length && std::strcmp(name + length - suffix_length, suffix) == 0;
}

}  // namespace

uint8_t hfs_escape_value(const char* p) {
  if (p[0] != '%' && p[0] != ':') return 0;
  int high = hex_digit(p[1]);
  if (high < 0) return 0;
  int low = hex_digit(p[2]);
  if (low < 0) return 0;
  return uint8_t(high * 16 + low);
}

std::string unix_to_hfs_name(const std::string& name) {
  std::string out;
  const char* p = name.c_str();
  while (*p != '\0' && out.size() < kHfsNameMax) {
    uint8_t escaped = hfs_escape_value(p);
    if (escaped != 0) {
      out += char(escaped);
      p += 3;
      continue;
    }
    out += char(convert_byte(uint8_t(*p), input_set, hfs_output_set));
    ++p;
  }
  // ":" separates the parts of a Macintosh path: a name holding one could
  // not be opened there. It becomes "%", as in names a convention stored.
  for (char& c : out) {
    if (c == ':') c = '%';
  }
  return out;
}

std::string stored_hfs_name(const uint8_t* bytes, size_t size, size_t limit) {
  if (limit > kHfsNameMax) limit = kHfsNameMax;
  std::string out;
  for (size_t i = 0; i < size && i < limit && bytes[i] != 0; i++) out += bytes[i] == ':' ? '%' : char(bytes[i]);
  return out;
}

bool is_reserved_mac_name(const char* name, uint32_t row_mask) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const reserved_set& set : kReserved) {
    if (!selected(row_mask, set.row)) continue;
    for (const char* const* n = set.names; *n != nullptr; n++) {
      if (std::strcmp(name, *n) == 0) return true;
    }
  }
  if (selected(row_mask, MAC_ROW_DOUBLE) && name[0] == '%' && hfs_escape_value(name) == 0) return true;
  if (selected(row_mask, MAC_ROW_OSX_DOUBLE) && std::strncmp(name, "._", 2) == 0) return true;
  // Services for Macintosh keeps the Finder information and the resource
  // fork in streams of the file. Where the streams show as names of their
  // own ("NAME:Afp_AfpInfo", "NAME:Afp_Resource"), they are metadata too.
  if (selected(row_mask, MAC_ROW_SFM) && (ends_with(name, ":Afp_AfpInfo") || ends_with(name, ":Afp_Resource"))) {
    return true;
  }
  return false;
}
