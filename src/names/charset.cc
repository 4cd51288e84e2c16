// The registry of character sets, the built-in and default sets, and the
// conversion of one code between two sets.
#include "names/charset.h"

#include <cstring>

#include "diag/diag.h"
#include "names/charset_tables.h"

namespace {

// Newest registration first.
charset* g_registry = nullptr;

charset* make_default() {
  static charset set;
  set.name = "default";
  for (int code = 0; code < 256; code++) set.to_unicode[code] = uint16_t(code);
  build_from_unicode(&set);
  return &set;
}

}  // namespace

charset* default_charset() {
  static charset* const set = make_default();
  return set;
}

run_local<charset*> input_set{default_charset()};
run_local<charset*> output_set{default_charset()};
run_local<charset*> hfs_input_set{default_charset()};
run_local<charset*> hfs_output_set{default_charset()};

void build_from_unicode(charset* set) {
  for (int code = 1; code < 256; code++) {
    uint16_t value = set->to_unicode[code];
    // Unmapped codes stay out: were they entered at U+0000, the highest of
    // them would come back from a round trip as if it were a character.
    if (value == 0) continue;
    uint8_t*& page = set->from_unicode[value >> 8];
    if (page == nullptr) {
      set->owned_pages.push_back(std::make_unique<uint8_t[]>(256));  // zero-filled
      page = set->owned_pages.back().get();
    }
    page[value & 0xFF] = uint8_t(code);
  }
}

int register_charset(charset* set) {
  if (set == nullptr) return -22;
  if (set->registered || set->next != nullptr) return -16;
  set->next = g_registry;
  set->registered = true;
  g_registry = set;
  return 0;
}

charset* find_charset(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "utf8") == 0) name = "utf-8";  // as scripts often write it
  for (charset* set = g_registry; set != nullptr; set = set->next) {
    if (set->name == name) return set;
  }
  return nullptr;
}

charset* unregister_charset(const char* name) {
  if (name == nullptr) return nullptr;
  for (charset** link = &g_registry; *link != nullptr; link = &(*link)->next) {
    charset* set = *link;
    if (set->name != name) continue;
    *link = set->next;
    set->next = nullptr;
    set->registered = false;
    return set;
  }
  return nullptr;
}

// The program never unloads a set, so there is no use count to keep.
charset* load_charset(const char* name) { return find_charset(name); }

void list_charsets() {
  for (charset* set = g_registry; set != nullptr; set = set->next) diag_printf("%s\n", set->name.c_str());
}

void register_builtin_charsets() {
  static charset* builtins = [] {
    static charset sets[kBuiltinCount];
    for (int i = 0; i < kBuiltinCount; i++) {
      sets[i].name = kBuiltinTables[i].name;
      std::memcpy(sets[i].to_unicode, kBuiltinTables[i].to_unicode, sizeof sets[i].to_unicode);
      build_from_unicode(&sets[i]);
    }
    return sets;
  }();
  static charset* utf8 = [] {
    static charset set;
    set.name = "utf-8";
    set.utf8 = true;
    for (int code = 0; code < 0x80; code++) set.to_unicode[code] = uint16_t(code);
    build_from_unicode(&set);
    return &set;
  }();
  // A second call finds every set already registered and changes nothing.
  register_charset(utf8);
  for (int i = 0; i < kBuiltinCount; i++) register_charset(&builtins[i]);
}

uint8_t convert_byte(uint8_t code, const charset* from, const charset* to) {
  if (from == to || from->utf8 || to->utf8) return code;
  uint16_t value = from->to_unicode[code];
  const uint8_t* page = to->from_unicode[value >> 8];
  if (page == nullptr || page[value & 0xFF] == 0) return '_';
  return page[value & 0xFF];
}
