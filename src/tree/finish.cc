/*
 * Prepares each ISO 9660 directory of the tree for writing. finish_directory works through these
 * steps in order: it adds missing dot records, renames clashing identifiers through the name hash,
 * and rejects Rock Ridge names that conversion makes equal. It then adds a translation table if
 * asked, sets each record's name length and total length, orders the entries, fills the table in
 * that order, and sizes the records and continuation area. finish_tree runs this over every
 * directory and stops at the first fault or nonzero sort result.
 */
#include "tree/finish.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "diag/diag.h"
#include "settings/settings.h"
#include "names/charset.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/dir_records.h"
#include "tree/hash.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "tree/order.h"
#include "tree/walk.h"

namespace {

constexpr char kSuffixDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kSuffixValues = 36;
// Suffixes are three base-36 digits, giving 36^3 = 46656 candidates per pattern.
constexpr int kSuffixCandidates = kSuffixValues * kSuffixValues * kSuffixValues;
// Field width of the identifier column of a translation-table line.
constexpr int kTableNameWidth = 38;

int max_name_length() { return settings.iso_name_limit; }

void set_identifier(image_entry* entry, const std::string& identifier) {
  // Zeroing the whole name field first leaves no tail of a longer previous identifier.
  std::memset(entry->iso_record + dr::kName, 0, dr::kMaxName);
  std::memcpy(entry->iso_record + dr::kName, identifier.data(), identifier.size());
  entry->iso_record[dr::kNameLength] = uint8_t(identifier.size());
}

int identifier_length(const image_entry* entry) { return int(std::strlen(entry->iso_name())); }

// Picks a free identifier for the entry that loses a clash: the root of the
// clashing identifier, three suffix characters, its extension, and ";1" for
// files unless versions are omitted.
maybe_fault unique_candidate(const image_entry* entry, const char* identifier, std::string& found) {
  std::string root = identifier;
  std::string extension;
  size_t dot = root.find('.');
  // A leading dot would make the whole name an extension, so ".bashrc.old" splits at its last dot
  // instead: root ".bashrc", extension ".old".
  if (root[0] == '.' && root.find('.', 1) != std::string::npos) dot = root.rfind('.');
  if (dot != std::string::npos) {
    extension = root.substr(dot);
    root.resize(dot);
    size_t semicolon = extension.find(';');
    // The version is dropped here and added back as ";1" below; "README.TXT;1" gives root "README"
    // and extension ".TXT".
    if (semicolon != std::string::npos) extension.resize(semicolon);
  } else {
    size_t semicolon = root.find(';');
    if (semicolon != std::string::npos) root.resize(semicolon);
  }
  int limit = max_name_length();
  if (settings.full_iso9660_filenames || settings.iso_level > 1) {
    // The root is cut so that root, three suffix digits and extension fit the limit: limit 31 with
    // extension ".TXT" leaves room 24 for the root.
    int room = limit - 3 - int(extension.size());
    // An extension that takes most of a long name leaves no room for the
    // root: keep at least nothing of the root and cut the extension so the
    // candidate still fits the identifier length.
    if (room < 0) {
      // Example: limit 31 and a 30-byte extension give room -2, so the extension is cut to 28 and
      // the root to nothing, 3 + 28 = 31.
      extension.resize(size_t(std::max(0, limit - 3)));
      room = 0;
    }
    if (int(root.size() + extension.size()) > limit - 3) root.resize(size_t(room));
  } else if (root.size() > 5) {
    // Otherwise the root keeps five characters, so "README" yields "READM000" and on.
    root.resize(5);
  }
  std::string version = (entry->is_dir() || settings.omit_version_number) ? "" : ";1";
  std::string pattern = root + '\x01' + extension + '\x01' + version;
  // The cursor is a reference kept per pattern, so its advance persists and a later clash of the
  // same pattern resumes here instead of retesting taken suffixes.
  int& cursor = name_hash_candidate_cursor(pattern);
  for (; cursor < kSuffixCandidates; cursor++) {
    std::string candidate = root;
    // Cursor 37 gives digits 0, 1, 1: 37/1296 = 0, (37/36)%36 = 1, 37%36 = 1.
    candidate += kSuffixDigits[cursor / (kSuffixValues * kSuffixValues)];
    candidate += kSuffixDigits[(cursor / kSuffixValues) % kSuffixValues];
    candidate += kSuffixDigits[cursor % kSuffixValues];
    candidate += extension;
    candidate += version;
    if (name_hash_find(candidate.c_str()) == nullptr) {
      found = std::move(candidate);
      return {};
    }
  }
  return fault_text("Unable to generate unique name for file %s\n", entry->source_name.c_str());
}

maybe_fault make_names_unique(image_dir* dir) {
  for (image_entry* s = dir->entries; s != nullptr; s = s->next) {
    if (s->entry_flags & EF_HIDE_ISO) continue;
    // Each visible entry is checked against names already hashed in this directory.
    image_entry* t = name_hash_find(s->iso_name());
    if (t == nullptr) {
      name_hash_add(s);
      continue;
    }
    // With Apple or HFS options an entry and its associated entry share one identifier, so that
    // clash is left alone.
    if ((settings.apple || settings.hfs) && t->associated_entry == s) continue;
    if (t == s) return fault_text("Fatal goof, file '%s' already in hash table.\n", s->iso_name());
    std::string candidate;
    if (maybe_fault failed = unique_candidate(s, s->iso_name(), candidate)) return failed;
    // The entry with the lower naming_priority gets the new name; on a tie the one already hashed
    // (t) is renamed.
    image_entry* renamed = s->naming_priority < t->naming_priority ? s : t;
    image_entry* other = renamed == s ? t : s;
    if (settings.verbosity > 0) {
      renamed_count++;
      diag_printf("Using %s for  %s%s%s (%s)\n", candidate.c_str(), whole_name_of(*dir).c_str(), "/",
                  renamed->source_name.c_str(), other->source_name.c_str());
    }
    // t leaves the hash before its identifier changes and returns after, so the hash stays keyed
    // by current names.
    if (renamed == t) name_hash_remove(t);
    set_identifier(renamed, candidate);
    int n = identifier_length(renamed);
    // The new identifier changes the record length, recomputed with the same Rock Ridge part size.
    renamed->iso_record[dr::kLength] = uint8_t(record_length(n, int(renamed->rr_record_size)));
    if ((settings.apple || settings.hfs) && renamed->associated_entry != nullptr) {
      set_identifier(renamed->associated_entry, candidate);
      renamed->associated_entry->iso_record[dr::kLength] =
          uint8_t(record_length(n, int(renamed->associated_entry->rr_record_size)));
    }
    if (renamed == t) name_hash_add(t);
    name_hash_add(s);
  }
  return {};
}

// Rock Ridge names are the source names converted to the output character
// set: two names whose bytes the conversion makes equal ("\xe9" and "\xe8"
// to ASCII, both "_") would be one name twice in the directory. Two sources
// grafted to one name are left to the ordering of the directory, which
// reports them with its own message. The moved copies in the relocation
// directory are found through their CL links, not by name, and are not
// checked.
maybe_fault check_rock_ridge_names(image_dir* dir) {
  if (!settings.rock_ridge || dir == relocation_dir) return {};
  std::unordered_map<std::string, const image_entry*> seen;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if ((entry->entry_flags & EF_HIDE_ISO) || entry->rr_area == nullptr) continue;
    std::string recorded = entry->source_name;
    // Each byte is converted on its own, and '/' is replaced since it cannot stand in a name.
    for (char& c : recorded) {
      c = char(convert_byte(uint8_t(c), input_set, output_set));
      if (c == '/') c = '_';
    }
    auto [holder, inserted] = seen.emplace(recorded, entry);
    if (inserted) continue;
    // Two entries of one source name (two sources grafted to one name) are
    // the ordering's to report, with its own message.
    if (holder->second->source_name == entry->source_name) continue;
    return fault_text("Error: %s and %s have the same Rock Ridge name\n", whole_name_of(*holder->second).c_str(),
                      whole_name_of(*entry).c_str());
  }
  return {};
}

bool contributes_table_line(const image_entry* entry) {
  if (entry->entry_flags & EF_HIDE_ISO) return false;
  if ((settings.apple || settings.hfs) && (entry->flags() & dr::kFlagAssociated)) return false;
  return !entry->table_text().empty();
}

image_entry* add_translation_table(image_dir* dir) {
  // No table is made when an entry already holds the table's name, or for the relocation
  // directory.
  if (name_hash_find(settings.table_name.c_str()) != nullptr || dir == relocation_dir) return nullptr;
  uint32_t size = 0;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    // A line is the type character, a space, the identifier padded to 38 columns, then the stored
    // text after its first character: 1 + 1 + 38 + (size - 1) = size + 39, exact while the
    // identifier fits 38 columns.
    if (contributes_table_line(entry)) size += uint32_t(entry->table_text().size()) + 39;
  }
  if (size == 0) return nullptr;
  image_entry* table = new_generated_file_entry(settings.table_name, dir, size);
  if (settings.hide_joliet_trans_tbl) table->entry_flags |= EF_HIDE_JOLIET;
  // Reserved in whole 2048-byte sectors, the length the filled text is padded to: 100 bytes
  // reserve 2048.
  table->side_record().table_text.reserve((size + 2047) / 2048 * 2048);
  map_iso_name(settings.table_name.c_str(), table, false);
  if (settings.rock_ridge) {
    struct stat status = default_status;
    status.st_mode = S_IFREG | 0444;
    status.st_nlink = 1;
    generate_rr_area("", settings.table_name.c_str(), table, &status, &status, 0);
  }
  return table;
}

maybe_fault fill_translation_table(image_dir* dir, image_entry* table) {
  std::string text;
  text.reserve(table->data_size);
  char line[4096 + 64];
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    // Skips the table itself and entries without a line, matching the sizing loop in
    // add_translation_table.
    if (entry == table || !contributes_table_line(entry)) continue;
    const std::string& stored = entry->table_text();
    int n = std::snprintf(line, sizeof line, "%c %-*s", stored[0], kTableNameWidth, entry->iso_name());
    text.append(line, size_t(n));
    text.append(stored, 1, std::string::npos);
    if (entry->entry_flags & EF_BOOT_CATALOG) {
      entry->side_record().table_text = entry->whole_name;
      entry->whole_name.clear();
    } else {
      std::string().swap(entry->side->table_text);
    }
  }
  // The text must match the size counted when the table entry was made; an identifier wider than
  // 38 columns makes them differ.
  if (text.size() != table->data_size) {
    return fault_text("Translation table size mismatch %d %d\n", int(text.size()), int(table->data_size));
  }
  // Padded with zero bytes to whole 2048-byte sectors.
  text.resize((text.size() + 2047) / 2048 * 2048, '\0');
  table->side_record().table_text = std::move(text);
  return {};
}

// The one-byte identifier (0 or 1) and the length of a "." or ".." record.
maybe_fault set_dot_length(record_parts& dot, const char* name) {
  if (dot.entry_flags & EF_HIDE_ISO) return {};
  // Example: a Rock Ridge part of 222 bytes gives 34 + 222 = 256, past the one-byte length field.
  int length = record_length(1, int(dot.rr_record_size));
  dot.iso_record[dr::kNameLength] = 1;
  if (length > 255) return fault_text("Fatal error - RR overflow for file %s\n", name);
  dot.iso_record[dr::kLength] = uint8_t(length);
  return {};
}

}  // namespace

// Fixed part 33 plus identifier, padded to even, then the Rock Ridge part, padded to even again: n
// = 1, rr = 28 gives 62; n = 7, rr = 29 gives 40 + 29 = 69, padded to 70.
int record_length(int n, int rr) {
  int length = 33 + n;
  length += length & 1;
  length += rr;
  length += length & 1;
  return length;
}

maybe_fault finish_directory(image_dir* dir, int* sort_result) {
  *sort_result = 0;
  // Directories hidden from ISO 9660 are skipped with sort_result left at 0.
  if (dir->tree_flags & DF_HIDE_ISO) return {};
  init_default_status();
  if ((dir->tree_flags & (DF_HAS_DOT | DF_HAS_DOTDOT)) != (DF_HAS_DOT | DF_HAS_DOTDOT)) {
    add_dot_records(dir, &default_status);
  }
  // Clashes are checked within one directory only, so the hash starts empty for each.
  name_hash_clear();
  if (maybe_fault failed = make_names_unique(dir)) return failed;
  if (maybe_fault failed = check_rock_ridge_names(dir)) return failed;

  // The table is added before the length loop so its own record gets a length, and filled after
  // ordering so its lines follow the sorted order.
  image_entry* table = settings.translation_table ? add_translation_table(dir) : nullptr;

  if (maybe_fault failed = set_dot_length(dir->dot, ".")) return failed;
  if (maybe_fault failed = set_dot_length(dir->dotdot, "..")) return failed;
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->entry_flags & EF_HIDE_ISO) continue;
    int n = identifier_length(entry);
    int length = record_length(n, int(entry->rr_record_size));
    entry->iso_record[dr::kNameLength] = uint8_t(n);
    if (length > 255) return fault_text("Fatal error - RR overflow for file %s\n", entry->source_name.c_str());
    entry->iso_record[dr::kLength] = uint8_t(length);
  }

  int visible_dots = ((dir->dot.entry_flags & EF_HIDE_ISO) == 0) + ((dir->dotdot.entry_flags & EF_HIDE_ISO) == 0);
  int result = order_directory(&dir->entries, dir == relocation_dir, visible_dots);
  // A positive result is a fault; zero or negative reaches sort_result only after the directory is
  // sized.
  if (result > 0) return fault_text("Unable to sort directory %s\n", whole_name_of(*dir).c_str());

  if (table != nullptr) {
    if (maybe_fault failed = fill_translation_table(dir, table)) return failed;
  }
  size_directory(dir);
  *sort_result = result;
  return {};
}

maybe_fault finish_tree(image_dir* dir, int* sort_failures) {
  maybe_fault failed;
  walk_dirs(dir, [&](image_dir* each) {
    failed = finish_directory(each, sort_failures);
    // The walk goes on only while there is no fault and the sort result is zero; a stop caused by
    // a nonzero sort result returns no fault.
    return failed || *sort_failures != 0 ? walk_step::stop : walk_step::descend;
  });
  return failed;
}
