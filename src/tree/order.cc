/*
 * Puts one directory's entry list in ISO 9660 order: order_directory splits ISO-visible from
 * hidden entries, stable-sorts the visible ones with compare_entries, appends the hidden ones
 * reversed and relinks the list. compare_entries also counts same-name clashes in g_problems,
 * which order_directory zeroes for each directory and returns; g_relocation_sort turns off the
 * Rock Ridge clash check while the relocation directory is sorted.
 */
#include "tree/order.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/tree.h"

namespace {

run_local<int> g_problems;
run_local<bool> g_relocation_sort;

// A one-byte name of 0 is the "." record, of 1 the ".." record.
bool is_single(const image_entry* e, uint8_t byte) {
  return e->iso_record[dr::kNameLength] == 1 && e->iso_record[dr::kName] == byte;
}

// Compares zero-terminated identifiers byte by byte: a shorter name sorts first, both reaching ";"
// count as equal, and "." sorts before any other byte. "A.B" against "A!" gives -1 although "!" is
// the lower byte.
int compare_identifiers(const uint8_t* a, const uint8_t* b) {
  for (;; a++, b++) {
    if (*a == 0) return *b == 0 ? 0 : -1;
    if (*b == 0) return 1;
    if (*a == ';' && *b == ';') return 0;
    if (*a == ';') return -1;
    if (*b == ';') return 1;
    if (*a == '.' && *b != '.') return -1;
    if (*b == '.' && *a != '.') return 1;
    if (*a != *b) return *a < *b ? -1 : 1;
  }
}

}  // namespace

int compare_entries(const image_entry* a, const image_entry* b) {
  // An entry whose associated_entry is the other one is placed after it.
  if (a->associated_entry == b) return 1;
  if (b->associated_entry == a) return -1;
  const uint8_t* name_a = a->iso_record + dr::kName;
  const uint8_t* name_b = b->iso_record + dr::kName;
  bool dot_a = is_single(a, 0), dot_b = is_single(b, 0);
  // Clash warnings skip pairs with a "." record; a clash is counted each time the sort compares
  // the pair.
  if (!(dot_a || dot_b) && std::strcmp(a->iso_name(), b->iso_name()) == 0) {
    warn_code(-1, "Error: '%s' and '%s' have the same ISO9660 name '%s'.\n", whole_name_of(*a).c_str(),
              whole_name_of(*b).c_str(), a->iso_name());
    g_problems++;
  }
  if (settings.rock_ridge && !g_relocation_sort && a->source_name == b->source_name) {
    warn_code(-1, "Error: '%s' and '%s' have the same Rock Ridge name '%s'.\n", whole_name_of(*a).c_str(),
              whole_name_of(*b).c_str(), a->source_name.c_str());
    g_problems++;
  }
  if (dot_a) return dot_b ? 0 : -1;
  if (dot_b) return 1;
  bool dotdot_a = is_single(a, 1), dotdot_b = is_single(b, 1);
  if (dotdot_a) return dotdot_b ? 0 : -1;
  if (dotdot_b) return 1;
  return compare_identifiers(name_a, name_b);
}

int order_directory(image_entry** head, bool is_relocation_dir, int visible_dots) {
  std::vector<image_entry*> visible, hidden;
  for (image_entry* e = *head; e != nullptr; e = e->next) {
    // The zero byte written after each name is what compare_identifiers and iso_name() stop at.
    e->iso_record[dr::kName + e->iso_record[dr::kNameLength]] = 0;
    if (e->entry_flags & EF_HIDE_ISO) {
      hidden.push_back(e);
    } else {
      visible.push_back(e);
    }
  }
  // visible_dots counts "." and ".." records written outside the list, so two dots and an empty
  // list pass, while one dot and one entry also reach two.
  if (visible.size() + size_t(visible_dots) < 2) {
    warn_code(-1, "Directory size too small (. or .. missing ?\?\?)\n");
    return 1;
  }
  if (visible.empty() && hidden.empty()) return 0;
  g_problems = 0;
  g_relocation_sort = is_relocation_dir;
  std::stable_sort(visible.begin(), visible.end(),
                   [](const image_entry* a, const image_entry* b) { return compare_entries(a, b) < 0; });
  // Hidden entries follow the visible ones in the reverse of their list order.
  std::reverse(hidden.begin(), hidden.end());
  visible.insert(visible.end(), hidden.begin(), hidden.end());
  for (size_t i = 0; i + 1 < visible.size(); i++) visible[i]->next = visible[i + 1];
  visible.back()->next = nullptr;
  *head = visible.front();
  return g_problems;
}
