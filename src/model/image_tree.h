// The image tree model: directories (image_dir) holding their "." and ".."
// records (dot_record) and singly linked lists of entries (image_entry).
// Every entry carries the bytes of its own ISO 9660 directory record from
// the moment it is made; later stages patch fields in place and the
// directory writer finally copies the record as it stands.
//
// Types only: the operations on the tree are in tree/, so that the name
// mapping and Rock Ridge layers below the tree can use the records.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "iso9660/directory_record.h"
#include "model/hfs_info.h"

// Entry flags.
inline constexpr uint32_t EF_REUSE_TABLE = 0x01;
inline constexpr uint32_t EF_HIDE_JOLIET = 0x08;
inline constexpr uint32_t EF_RELOCATED = 0x20;
inline constexpr uint32_t EF_HIDE_ISO = 0x40;
inline constexpr uint32_t EF_BOOT_CATALOG = 0x80;
inline constexpr uint32_t EF_HIDDEN_ATTRIBUTE = 0x100;

// Directory flags.
inline constexpr uint16_t DF_HAS_DOT = 0x02;
inline constexpr uint16_t DF_HAS_DOTDOT = 0x04;
inline constexpr uint16_t DF_HIDE_JOLIET = 0x08;
/// The directory's source path is its own entry's whole_name (kept once).
inline constexpr uint16_t DF_PATH_IN_ENTRY = 0x10;
/// The root's "." record is its own entry (the volume descriptor's root
/// record), no longer its dot record: set once the trees are finished.
inline constexpr uint16_t DF_DOT_IN_OWN_ENTRY = 0x20;
inline constexpr uint16_t DF_HIDE_ISO = 0x40;

// Sentinel identities. Device and inode numbers are the platform's full 64-bit
// values; the sentinels sit at the top of that range, where no real file
// system hands out numbers, so they never collide with a real identity.
inline constexpr uint64_t NO_INODE = UINT64_MAX;
inline constexpr uint64_t TABLE_FILE_INODE = UINT64_MAX - 1;
inline constexpr uint64_t NO_DEVICE = UINT64_MAX;

// Naming priorities (who keeps a clashing ISO 9660 name).
inline constexpr uint16_t kPriorityMapped = 32767;
inline constexpr uint16_t kPriorityGenerated = 32768;

struct image_dir;
struct image_entry;

/// The source path of a directory that a graft point made (and of its
/// entry): a prefix of the graft point's text. All the directories one graft
/// point makes share that text, so a chain of any depth keeps it once.
struct graft_prefix {
  std::shared_ptr<const std::string> text;
  uint32_t length = 0;
  std::string str() const { return text->substr(0, length); }
};

/// The fields few entries use, kept apart so that the others do not carry
/// them: made by image_entry::side_record() on the first write.
struct entry_side {
  /// Of a relocated directory's moved copy: the entry left in its place.
  image_entry* placeholder = nullptr;
  /// Translation-table line, or the in-memory data of a generated file (the
  /// translation table itself, the boot catalog): a buffer of whole sectors.
  std::string table_text;
  /// The source path of an entry a graft point made, instead of whole_name.
  std::shared_ptr<const graft_prefix> graft_path;
};

/// What the directory writers copy of one record: the ISO 9660 record as it
/// stands, its Rock Ridge area and the entry flags. Every entry has these;
/// a directory's "." and ".." records have little more (dot_record).
struct record_parts {
  std::unique_ptr<uint8_t[]> rr_area;
  uint32_t entry_flags = 0;
  uint32_t rr_record_size = 0;
  uint32_t rr_area_size = 0;
  uint8_t iso_record[dr::kFixedSize + dr::kMaxName] = {};

  uint8_t flags() const { return iso_record[dr::kFlags]; }
  bool is_dir() const { return (iso_record[dr::kFlags] & dr::kFlagDirectory) != 0; }
  uint8_t name_length() const { return iso_record[dr::kNameLength]; }
  const char* iso_name() const { return reinterpret_cast<const char*>(iso_record + dr::kName); }
};

/// The "." or ".." record of a directory. Its extent and length are the
/// directory's (or its parent's) and are set at placement; the identity and
/// Macintosh record are kept for the root, whose "." becomes its own entry.
struct dot_record : record_parts {
  uint64_t inode_number = 0;
  uint64_t device_number = 0;
  hfs_info_record* hfs_info = nullptr;
};

// The fields are ordered by size so that no padding lies between them: a
// tree holds one entry per source file, and every byte counts a million times.
struct image_entry : record_parts {
  image_entry* next = nullptr;
  image_entry* joliet_next = nullptr;
  image_dir* containing_dir = nullptr;
  image_entry* associated_entry = nullptr;
  /// The entry whose data this entry's record points at (a hard link, a file
  /// of identical content, a file of a previous session); null when the
  /// entry has data of its own. Set only by share_data (writer/extents.h).
  image_entry* data_owner = nullptr;
  /// The rare fields; null while none was set.
  std::unique_ptr<entry_side> side;
  std::string source_name;
  /// Full source path; empty where there is none (generated files, the
  /// root's "." entry) or where graft_path holds it: read it through whole_name_of().
  std::string whole_name;
  /// The Macintosh information (Apple extensions); null for plain files.
  /// The Macintosh layer owns the record for the run.
  hfs_info_record* hfs_info = nullptr;
  uint64_t data_size = 0;
  uint64_t inode_number = 0;
  uint64_t device_number = 0;
  uint32_t start_sector = 0;
  uint32_t data_offset = 0;
  uint32_t apple_type = 0;
  int32_t sort_weight = 0;
  uint32_t udf_entry_sector = 0;
  uint16_t naming_priority = 0;
  uint8_t rr_name_from_nm = 0;

  /// A record named "." or "..": made while a directory is read (then kept
  /// as its dot record) or read from a previous session.
  bool is_dot() const { return source_name == "."; }
  bool is_dotdot() const { return source_name == ".."; }
  bool is_dot_name() const { return is_dot() || is_dotdot(); }

  image_entry* placeholder() const { return side ? side->placeholder : nullptr; }
  const std::string& table_text() const { return side ? side->table_text : no_text(); }
  const std::shared_ptr<const graft_prefix>& graft_path() const {
    return side ? side->graft_path : no_graft();
  }
  /// The rare fields for writing, made on first use.
  entry_side& side_record() {
    if (!side) side = std::make_unique<entry_side>();
    return *side;
  }

 private:
  static const std::string& no_text() {
    static const std::string empty;
    return empty;
  }
  static const std::shared_ptr<const graft_prefix>& no_graft() {
    static const std::shared_ptr<const graft_prefix> none;
    return none;
  }
};

/// The fields of a directory that few directories use, kept apart: made by
/// image_dir::side_record() on the first write.
struct dir_side {
  /// Full source path where neither graft_path nor the own entry holds it
  /// (the root, the relocation directory, a previous session's directory).
  std::string whole_name;
  std::shared_ptr<const graft_prefix> graft_path;
  // Lookup aids for wide directories (tens of thousands of names): built on
  // demand, so that finding a child or an entry by name stays O(1).
  std::unique_ptr<std::unordered_map<std::string_view, image_dir*>> child_index;
  std::unique_ptr<std::unordered_map<std::string_view, image_entry*>> name_index;
};

struct image_dir {
  image_dir* next_sibling = nullptr;
  image_dir* first_child = nullptr;
  image_dir* parent = nullptr;
  image_entry* entries = nullptr;
  image_entry* joliet_entries = nullptr;
  image_entry* own_entry = nullptr;
  /// The rare fields; null while none was set. The source path is in it,
  /// in its graft_path or (DF_PATH_IN_ENTRY) in the own entry's
  /// whole_name: read it through whole_name_of().
  std::unique_ptr<dir_side> side;
  std::string dir_name;
  /// The hfs_info of own_entry.
  hfs_info_record* hfs_info = nullptr;
  /// The Macintosh layer's data for this directory while it is scanned.
  std::unique_ptr<mac_dir_data> mac_dir_cache;

  image_dir* last_child = nullptr;
  /// The "." and ".." records, written before the entries.
  dot_record dot;
  dot_record dotdot;
  /// Lookups by name so far while the directory has no name index.
  uint32_t name_lookups = 0;

  uint32_t continuation_bytes = 0;
  uint32_t depth = 0;
  uint32_t dir_size = 0;
  uint32_t dir_sector = 0;
  uint32_t joliet_size = 0;
  uint32_t joliet_sector = 0;
  uint32_t path_table_index = 0;
  uint32_t joliet_path_table_index = 0;
  int32_t default_weight = 0;
  uint16_t tree_flags = 0;

  const std::shared_ptr<const graft_prefix>& graft_path() const {
    static const std::shared_ptr<const graft_prefix> none;
    return side ? side->graft_path : none;
  }
  /// The rare fields for writing, made on first use.
  dir_side& side_record() {
    if (!side) side = std::make_unique<dir_side>();
    return *side;
  }
};

/// The record that the directory writes as its ".": its dot record, or for
/// the root once the trees are finished its own entry.
inline record_parts& dot_of(image_dir& dir) {
  if (dir.tree_flags & DF_DOT_IN_OWN_ENTRY) return *dir.own_entry;
  return dir.dot;
}

/// The full source path of an entry or a directory, wherever it is kept.
inline std::string whole_name_of(const image_entry& entry) {
  return entry.graft_path() ? entry.graft_path()->str() : entry.whole_name;
}
/// The same path without a copy (a view into the directory's, its entry's or
/// the graft's text).
inline std::string_view whole_name_view(const image_dir& dir) {
  if (dir.tree_flags & DF_PATH_IN_ENTRY) return dir.own_entry->whole_name;
  if (!dir.side) return {};
  if (dir.side->graft_path)
    return std::string_view(dir.side->graft_path->text->data(), dir.side->graft_path->length);
  return dir.side->whole_name;
}
inline std::string whole_name_of(const image_dir& dir) { return std::string(whole_name_view(dir)); }
inline bool has_whole_name(const image_dir& dir) { return !whole_name_view(dir).empty() || dir.graft_path(); }
