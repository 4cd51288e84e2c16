#include "tree/hash.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/tree.h"

namespace {

struct identity {
  uint64_t device;
  uint64_t inode;
  bool operator==(const identity&) const = default;
};

struct identity_hash {
  size_t operator()(const identity& id) const {
    return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

bool usable(uint64_t device, uint64_t inode) {
  return settings.cache_inodes && device != NO_DEVICE && inode != NO_INODE && inode != TABLE_FILE_INODE;
}

std::unordered_map<identity, file_hash_node, identity_hash>& file_table() {
  static run_local<std::unordered_map<identity, file_hash_node, identity_hash>> table;
  return table;
}

std::unordered_set<identity, identity_hash>& dir_table() {
  static run_local<std::unordered_set<identity, identity_hash>> table;
  return table;
}

// The identifier as compared: without its version (a last ";" followed by
// digits only, or by nothing). Relaxed name rules let ";" into the body of
// an identifier; cutting at the first one would make ";a" and ";b" (and any
// candidate made from them) the same name, and an empty key the same as
// the "." record.
std::string_view name_key(const char* name) {
  std::string_view whole(name);
  size_t semicolon = whole.rfind(';');
  if (semicolon == std::string_view::npos) return whole;
  for (size_t i = semicolon + 1; i < whole.size(); i++) {
    if (whole[i] < '0' || whole[i] > '9') return whole;
  }
  return whole.substr(0, semicolon);
}

std::unordered_map<std::string, image_entry*>& name_table() {
  static run_local<std::unordered_map<std::string, image_entry*>> table;
  return table;
}

std::unordered_map<std::string, int>& cursors() {
  static run_local<std::unordered_map<std::string, int>> table;
  return table;
}

}  // namespace

maybe_fault file_hash_add(image_entry* entry) {
  if ((entry->data_size == 0) != (entry->start_sector == 0)) {
    return fault_text("Non zero-length file '%s' assigned zero extent.\n", entry->source_name.c_str());
  }
  if (!usable(entry->device_number, entry->inode_number)) return {};
  file_table()[identity{entry->device_number, entry->inode_number}] =
      file_hash_node{entry->inode_number, entry->device_number, entry->start_sector, entry->data_size, entry};
  return {};
}

const file_hash_node* file_hash_find(uint64_t device, uint64_t inode) {
  if (!usable(device, inode)) return nullptr;
  auto it = file_table().find(identity{device, inode});
  return it == file_table().end() ? nullptr : &it->second;
}

void file_hash_clear() { file_table().clear(); }

void dir_hash_add(uint64_t device, uint64_t inode) {
  if (!usable(device, inode)) return;
  dir_table().insert(identity{device, inode});
}

bool dir_hash_find(uint64_t device, uint64_t inode) {
  if (!usable(device, inode)) return false;
  return dir_table().count(identity{device, inode}) != 0;
}

void name_hash_clear() {
  // Fresh tables rather than clear(): clear() walks the whole bucket array,
  // which keeps the size of the widest directory seen so far, and this runs
  // once per directory.
  std::unordered_map<std::string, image_entry*>().swap(name_table());
  std::unordered_map<std::string, int>().swap(cursors());
}

void name_hash_add(image_entry* entry) { name_table()[std::string(name_key(entry->iso_name()))] = entry; }

image_entry* name_hash_find(const char* name) {
  auto it = name_table().find(std::string(name_key(name)));
  return it == name_table().end() ? nullptr : it->second;
}

int name_hash_remove(image_entry* entry) {
  auto it = name_table().find(std::string(name_key(entry->iso_name())));
  if (it == name_table().end() || it->second != entry) return 1;
  name_table().erase(it);
  return 0;
}

int& name_hash_candidate_cursor(const std::string& pattern) { return cursors()[pattern]; }
