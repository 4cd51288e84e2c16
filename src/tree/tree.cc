#include "tree/tree.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "run/extension_points.h"
#include "diag/run_clock.h"
#include "settings/settings.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/scan.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "tree/walk.h"

run_local<struct stat> default_status;
run_local<struct stat> root_source_status;
run_local<uint32_t> renamed_count;

namespace {

run_local<bool> g_default_ready;
run_local<time_t> g_default_time;

}  // namespace

// Copies the plain fields of an entry: record bytes, identity, flags, weight
// and priority. Owned strings and the Rock Ridge area are not shared.
void copy_entry_fields(image_entry* to, const image_entry* from) {
  std::memcpy(to->iso_record, from->iso_record, sizeof to->iso_record);
  to->start_sector = from->start_sector;
  to->data_size = from->data_size;
  to->naming_priority = from->naming_priority;
  to->entry_flags = from->entry_flags;
  to->inode_number = from->inode_number;
  to->device_number = from->device_number;
  to->sort_weight = from->sort_weight;
  to->hfs_info = from->hfs_info;
  to->apple_type = from->apple_type;
  to->data_offset = from->data_offset;
}

namespace {

struct stat directory_status(unsigned permissions) {
  struct stat status = default_status;
  status.st_mode = S_IFDIR | (permissions & 07777);
  status.st_nlink = 2;
  return status;
}

// A "." or ".." made like the directory's own entry, kept as its dot record.
void make_dot_record(image_dir* dir, const char* name, uint8_t id_byte, const struct stat* status,
                     int requests) {
  image_entry entry;
  copy_entry_fields(&entry, dir->own_entry);
  entry.source_name = name;
  entry.iso_record[dr::kNameLength] = 1;
  entry.iso_record[dr::kName] = id_byte;
  entry.iso_record[dr::kName + 1] = 0;
  entry.iso_record[dr::kFlags] = dr::kFlagDirectory;
  format_date7(entry.iso_record + dr::kDate, default_time());
  set_volume_sequence(&entry);
  put_both32(entry.iso_record + dr::kDataLength, 2048);
  put_both32(entry.iso_record + dr::kExtent, 0);
  if (settings.rock_ridge) generate_rr_area("", name, &entry, status, status, requests);
  keep_dot_record(dir, entry);
}

// Lookups by name in a directory first walk its list; once a directory has
// been searched this often the index is built and kept up to date.
constexpr uint32_t kIndexAfterLookups = 16;

}  // namespace

image_entry* new_generated_dir_entry(const std::string& name, image_dir* parent, time_t when) {
  auto* entry = new image_entry;
  entry->source_name = name;
  entry->containing_dir = parent;
  entry->iso_record[dr::kFlags] = dr::kFlagDirectory;
  entry->naming_priority = kPriorityGenerated;
  entry->inode_number = NO_INODE;
  entry->device_number = NO_DEVICE;
  set_volume_sequence(entry);
  map_iso_name(name.c_str(), entry, true);
  format_date7(entry->iso_record + dr::kDate, when);
  return entry;
}

image_entry* new_generated_file_entry(const std::string& name, image_dir* dir, uint32_t size) {
  auto* entry = new image_entry;
  entry->source_name = name;
  push_entry(dir, entry);
  entry->containing_dir = dir;
  entry->naming_priority = kPriorityGenerated;
  format_date7(entry->iso_record + dr::kDate, default_time());
  entry->inode_number = TABLE_FILE_INODE;
  entry->device_number = NO_DEVICE;
  set_volume_sequence(entry);
  entry->data_size = size;
  put_both32(entry->iso_record + dr::kDataLength, size);
  return entry;
}

void push_entry(image_dir* dir, image_entry* entry) {
  entry->next = dir->entries;
  dir->entries = entry;
  if (dir->side && dir->side->name_index) (*dir->side->name_index)[entry->source_name] = entry;
}

namespace {

// The relocation directory is the program's own: a source entry of the same
// name is a different entry, so lookups by source name never return it.
bool is_relocation_node(const image_entry* entry) {
  return relocation_dir != nullptr && entry == relocation_dir->own_entry;
}

image_entry* find_source_entry(image_dir* dir, std::string_view name) {
  for (image_entry* e = dir->entries; e != nullptr; e = e->next) {
    if (e->source_name == name && !is_relocation_node(e)) return e;
  }
  return nullptr;
}

}  // namespace

image_entry* find_entry_by_name(image_dir* dir, std::string_view name) {
  image_entry* found = find_entry_or_relocation(dir, name);
  return is_relocation_node(found) ? find_source_entry(dir, name) : found;
}

image_entry* find_entry_or_relocation(image_dir* dir, std::string_view name) {
  bool indexed = dir->side && dir->side->name_index;
  if (!indexed && ++dir->name_lookups > kIndexAfterLookups) {
    auto& index = dir->side_record().name_index;
    index = std::make_unique<std::unordered_map<std::string_view, image_entry*>>();
    // Walk oldest first so that the newest entry of a name wins.
    std::vector<image_entry*> order;
    for (image_entry* e = dir->entries; e != nullptr; e = e->next) order.push_back(e);
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*index)[(*it)->source_name] = *it;
    indexed = true;
  }
  if (indexed) {
    auto found = dir->side->name_index->find(name);
    return found == dir->side->name_index->end() ? nullptr : found->second;
  }
  for (image_entry* e = dir->entries; e != nullptr; e = e->next) {
    if (e->source_name == name) return e;
  }
  return nullptr;
}

image_dir* find_child_by_name(image_dir* dir, std::string_view name) {
  if (dir->side && dir->side->child_index) {
    auto found = dir->side->child_index->find(name);
    return found == dir->side->child_index->end() ? nullptr : found->second;
  }
  for (image_dir* child = dir->first_child; child != nullptr; child = child->next_sibling) {
    if (child->dir_name == name && child != relocation_dir) return child;
  }
  return nullptr;
}

namespace {

// The parent's index of children by name, made when missing from the
// children it already has (none, unless drop_lookup_indexes took it), so
// that it always answers as the walk of the list would: the first child of
// a name, never the relocation directory.
std::unordered_map<std::string_view, image_dir*>& child_index_of(image_dir* parent) {
  auto& index = parent->side_record().child_index;
  if (!index) {
    index = std::make_unique<std::unordered_map<std::string_view, image_dir*>>();
    for (image_dir* other = parent->first_child; other != nullptr; other = other->next_sibling) {
      if (other != relocation_dir) index->emplace(other->dir_name, other);
    }
  }
  return *index;
}

}  // namespace

void append_child(image_dir* parent, image_dir* child) {
  auto& index = child_index_of(parent);
  child->next_sibling = nullptr;
  if (parent->last_child == nullptr) {
    parent->first_child = child;
  } else {
    parent->last_child->next_sibling = child;
  }
  parent->last_child = child;
  index.emplace(child->dir_name, child);  // the first of a name stays
}

void prepend_child(image_dir* parent, image_dir* child) {
  auto& index = child_index_of(parent);
  child->next_sibling = parent->first_child;
  parent->first_child = child;
  if (parent->last_child == nullptr) parent->last_child = child;
  // The relocation directory (the only one put first) is never found by a
  // source name: a source directory "rr_moved" is another directory.
  if (child != relocation_dir) index[child->dir_name] = child;
}

void drop_lookup_indexes(image_dir* root) {
  if (root == nullptr) return;
  walk_dirs(root, [](image_dir* dir) {
    dir->name_lookups = 0;
    if (dir->side == nullptr) return walk_step::descend;
    dir->side->child_index.reset();
    dir->side->name_index.reset();
    if (dir->side->whole_name.empty() && !dir->side->graft_path) dir->side.reset();
    return walk_step::descend;
  });
}

void init_default_status() {
  if (g_default_ready) return;
  g_default_ready = true;
  g_default_time = run_time();
  default_status.get() = {};
  default_status.st_uid = settings.force_uid ? settings.uid_value : getuid();
  default_status.st_gid = settings.force_gid ? settings.gid_value : getgid();
  default_status.st_atime = g_default_time;
  default_status.st_mtime = g_default_time;
  default_status.st_ctime = g_default_time;
}

time_t default_time() {
  init_default_status();
  return g_default_time;
}

void set_volume_sequence(image_entry* entry) {
  put_both16(entry->iso_record + dr::kVolumeSequence, uint32_t(settings.volset_seqno));
}

void add_dot_records(image_dir* dir, const struct stat* parent_status) {
  init_default_status();
  if ((dir->tree_flags & DF_HAS_DOTDOT) == 0) {
    make_dot_record(dir, "..", 1, parent_status != nullptr ? parent_status : &default_status, 0);
  }
  if ((dir->tree_flags & DF_HAS_DOT) == 0) {
    struct stat status = directory_status(settings.new_dir_mode);
    make_dot_record(dir, ".", 0, &status, dir == image_root ? (RR_REQ_SP | RR_REQ_CE) : 0);
  }
}

namespace {

// The record parts pass from one holder to the other (the area is moved).
void move_record_parts(record_parts& to, record_parts& from) {
  to.rr_area = std::move(from.rr_area);
  to.entry_flags = from.entry_flags;
  to.rr_record_size = from.rr_record_size;
  to.rr_area_size = from.rr_area_size;
  std::memcpy(to.iso_record, from.iso_record, sizeof to.iso_record);
}

}  // namespace

void keep_dot_record(image_dir* dir, image_entry& made) {
  bool is_dot = made.is_dot();
  dot_record& kept = is_dot ? dir->dot : dir->dotdot;
  move_record_parts(kept, made);
  kept.inode_number = made.inode_number;
  kept.device_number = made.device_number;
  kept.hfs_info = made.hfs_info;
  dir->tree_flags |= is_dot ? DF_HAS_DOT : DF_HAS_DOTDOT;
}

void make_root_dot_own_entry(image_dir* root) {
  dot_record& dot = root->dot;
  auto* entry = new image_entry;
  entry->source_name = ".";
  entry->containing_dir = root;
  move_record_parts(*entry, dot);
  entry->inode_number = dot.inode_number;
  entry->device_number = dot.device_number;
  entry->hfs_info = dot.hfs_info;
  root->own_entry = entry;
  root->tree_flags |= DF_DOT_IN_OWN_ENTRY;
}

namespace {

// The source path of a directory about to be made: a text of its own, or a
// prefix of a graft point's text.
struct new_dir_path {
  std::string own;
  std::shared_ptr<const graft_prefix> graft;
  std::string str() const { return graft ? graft->str() : own; }
};

// The parent's source path for the status of "..", or null when there is
// none. A path of PATH_MAX bytes or more names nothing (the system refuses
// it), so a deep graft chain is not copied out just to be refused.
bool parent_path_for_status(const image_dir* parent, std::string& path) {
  if (parent == nullptr || !has_whole_name(*parent)) return false;
  if (parent->graft_path() && parent->graft_path()->length >= PATH_MAX && !settings.debug) return false;
  path = whole_name_of(*parent);
  return true;
}

image_dir* make_dir(image_dir* parent, const new_dir_path& whole, const std::string& short_name, image_entry* entry,
                    bool reuse) {
  if (reuse && parent != nullptr) {
    image_dir* existing = find_child_by_name(parent, short_name);
    if (existing != nullptr) return existing;
  }

  bool made_entry = false;
  if (entry == nullptr) {
    init_default_status();
    made_entry = true;
    entry = new_generated_dir_entry(short_name, parent, default_time());
    entry->whole_name = whole.own;
    if (whole.graft) entry->side_record().graft_path = whole.graft;
    if (settings.rock_ridge) {
      struct stat status = directory_status(settings.new_dir_mode);
      generate_rr_area("", short_name.c_str(), entry, &status, &status, 0);
    }
    for (const auto& made : run_hooks.scan.made_directory) made(*entry, parent);
    if (parent != nullptr) push_entry(parent, entry);
  }

  auto* dir = new image_dir;
  dir->own_entry = entry;
  // A directory below the root whose entry holds the same path reads it
  // there: one copy of each directory's path. (The root's own entry is
  // replaced by its "." entry once the tree is finished.)
  if (parent != nullptr && !whole.graft && !whole.own.empty() && !entry->graft_path() &&
      entry->whole_name == whole.own) {
    dir->tree_flags |= DF_PATH_IN_ENTRY;
  } else {
    if (!whole.own.empty()) dir->side_record().whole_name = whole.own;
  }
  if (whole.graft) dir->side_record().graft_path = whole.graft;
  dir->dir_name = short_name;
  dir->hfs_info = entry->hfs_info;

  if (parent == nullptr) {
    image_root = dir;
    dir->parent = dir;
    dir->depth = 0;
  } else {
    if (parent != image_root && int(parent->depth) > settings.relocation_depth) {
      fatal_code(-1, "Directories too deep for '%s' (%d) max is %d.\n", whole.str().c_str(), int(parent->depth),
                 settings.relocation_depth);
    }
    dir->parent = parent;
    dir->depth = parent->depth + 1;
    append_child(parent, dir);
  }

  if (made_entry) {
    struct stat parent_status;
    const struct stat* status = nullptr;
    int result = -1;
    std::string parent_path;
    if (parent_path_for_status(parent, parent_path)) {
      result = stat_adjusted(parent_path.c_str(), &parent_status);
      if (result == 0) status = &parent_status;
    }
    if (settings.debug) diag_printf("stat parent->whole_name: '%s' -> %d.\n", parent_path.c_str(), result);
    // Without a source directory behind the parent (the root, a made
    // directory), ".." describes a made directory, never a status of no type.
    struct stat made = directory_status(settings.new_dir_mode);
    add_dot_records(dir, status != nullptr ? status : &made);
  }
  return dir;
}

}  // namespace

image_dir* find_or_make_dir(image_dir* parent, const char* path, image_entry* entry, bool reuse) {
  new_dir_path whole;
  if (path == nullptr) {
    diag_printf("Warning: missing whole name for: '%s'\n", entry->source_name.c_str());
    whole.own = entry->source_name;
  } else {
    whole.own = path;
  }
  size_t slash = whole.own.rfind('/');
  std::string short_name = slash == std::string::npos ? whole.own : whole.own.substr(slash + 1);
  return make_dir(parent, whole, short_name, entry, reuse);
}

image_dir* find_or_make_graft_dir(image_dir* parent, const std::shared_ptr<const std::string>& text, size_t length) {
  size_t slash = length == 0 ? std::string::npos : text->rfind('/', length - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string short_name = text->substr(start, length - start);
  if (parent != nullptr) {
    image_dir* existing = find_child_by_name(parent, short_name);
    if (existing != nullptr) return existing;
  }
  new_dir_path whole;
  whole.graft = std::make_shared<const graft_prefix>(graft_prefix{text, uint32_t(length)});
  return make_dir(parent, whole, short_name, nullptr, false);  // looked for above
}

void remove_empty_dir(image_dir* parent, image_dir* child) {
  if (child->entries != nullptr) fatal_code(-1, "Unable to delete non-empty directory\n");
  image_dir** link = &parent->first_child;
  image_dir* before = nullptr;
  while (*link != nullptr && *link != child) {
    before = *link;
    link = &(*link)->next_sibling;
  }
  if (*link == nullptr) fatal_code(-1, "Unable to locate child directory in parent list\n");
  *link = child->next_sibling;
  if (parent->last_child == child) parent->last_child = before;
  if (parent->side && parent->side->child_index) {
    auto& index = *parent->side->child_index;
    auto found = index.find(child->dir_name);
    if (found != index.end() && found->second == child) {
      index.erase(found);
      for (image_dir* other = parent->first_child; other != nullptr; other = other->next_sibling) {
        if (other->dir_name == child->dir_name && other != relocation_dir) {
          index.emplace(other->dir_name, other);
          break;
        }
      }
    }
  }
  delete child;
}

image_entry* search_tree_file(image_dir* dir, const char* path) {
  if (path[0] == '/') {
    diag_printf("call to search_tree_file with an absolute path, stripping\n");
    diag_printf("initial path separator. Hope this was intended...\n");
    path++;
  }
  std::string rest = path;
  for (;;) {
    size_t slash = rest.find('/');
    if (slash == std::string::npos) break;
    std::string component = rest.substr(0, slash);
    image_dir* child = dir->first_child;
    while (child != nullptr && child->dir_name != component) child = child->next_sibling;
    if (child == nullptr) return nullptr;
    dir = child;
    rest = rest.substr(slash + 1);
  }
  for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
    if (entry->source_name == rest) return entry;
  }
  return nullptr;
}

void print_dir_layout(image_dir* top) {
  walk_dirs(top, [](image_dir* dir) {
    diag_printf("%4d %5d %s\n", int(dir->dir_sector), int(dir->dir_size), dir->dir_name.c_str());
    return walk_step::descend;
  });
}

const char* file_type_name(mode_t mode) {
  static char buffer[32];
  switch (mode & S_IFMT) {
    case S_IFIFO:
      return "fifo";
    case S_IFCHR:
      return "chr";
    case S_IFDIR:
      return "dir";
    case S_IFBLK:
      return "blk";
    case S_IFREG:
      return "regular file";
    case S_IFLNK:
      return "symlink";
    case S_IFSOCK:
      return "socket";
    case 0:
      return "unallocated";
    default:
      std::snprintf(buffer, sizeof buffer, "octal '%o'", unsigned(mode & S_IFMT));
      return buffer;
  }
}
