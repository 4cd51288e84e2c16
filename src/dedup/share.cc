#include "dedup/share.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dedup/content_key.h"
#include "dedup/digest_ahead.h"
#include "dedup/digest_cache.h"
#include "dedup/file_digest.h"
#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/scan.h"
#include "tree/source_open.h"
#include "tree/tree.h"
#include "tree/walk.h"
#include "iso9660/bytes.h"
#include "writer/extents.h"

run_local<int> digest_count;

namespace {

constexpr size_t kCacheBuckets = 65536;
// Width of the path field of the progress line.
constexpr size_t kProgressWidth = 72;

run_local<std::unique_ptr<digest_cache>> g_cache;

// What file placement will ask about, found before it starts: the files it
// will digest, in its order, digested ahead; and how many files have each
// data size.
struct placement_forecast {
  bool made = false;
  std::unique_ptr<digest_ahead> ahead;
  std::unordered_map<const image_entry*, size_t> ahead_index;
  // Files per data size (as the content key writes it), counted up to 2.
  std::unordered_map<uint32_t, uint8_t> files_of_size;
};
run_local<placement_forecast> g_forecast;

// A file that may go through the content finder: data of its own read from
// a source file (not a directory, an empty file or a generated table).
bool may_be_digested(const image_entry* entry) {
  return !entry->is_dir() && entry->data_size != 0 && entry->inode_number != TABLE_FILE_INODE &&
         !entry->whole_name.empty();
}

// The content key starts with the size, so a file whose size no other file
// has cannot share data, nor can another file share its data: it needs no
// digest. Every file that may reach the finder is counted, so a size seen
// once is unique.
bool size_is_unique(const image_entry* entry) {
  auto found = g_forecast.files_of_size.find(uint32_t(entry->data_size));
  return found != g_forecast.files_of_size.end() && found->second == 1;
}

// Walks the tree as file placement does and starts digesting, in that
// order, every file placement will (most likely) ask about: not one already
// placed, and a hard link only at its first name (later names are found
// by their inode). A file the forecast missed is digested when asked for.
void make_forecast() {
  placement_forecast& f = g_forecast;
  f.made = true;
  if (image_root == nullptr) return;
  std::vector<image_entry*> files;
  std::set<std::pair<uint64_t, uint64_t>> inodes_seen;
  walk_dirs(image_root, [&](image_dir* dir) {
    for (image_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
      if (!may_be_digested(entry)) continue;
      uint8_t& count = f.files_of_size[uint32_t(entry->data_size)];
      if (count < 2) count++;
      if (get_le32(entry->iso_record + dr::kExtent) != 0) continue;
      if (!inodes_seen.emplace(entry->device_number, entry->inode_number).second) continue;
      files.push_back(entry);
    }
    return walk_step::descend;
  });
  std::vector<digest_ahead::item> items;
  items.reserve(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    const image_entry* e = files[i];
    f.ahead_index.emplace(e, i);
    items.push_back({e->whole_name, e->device_number, e->inode_number, e->data_offset, e->data_size,
                     !size_is_unique(e)});
  }
  f.ahead = std::make_unique<digest_ahead>(std::move(items), settings.follow_links);
}

// Whether the entry's file opens as the scanned file (no digest is needed).
bool opens_as_scanned(const image_entry* entry) {
  source_open_result opened = open_scanned_file(
      scanned_regular_file(entry->whole_name.c_str(), entry->device_number, entry->inode_number, settings.follow_links));
  if (opened.fd < 0) return false;
  close(opened.fd);
  return true;
}

// What file_digest would say about the entry, taken from the forecast where
// it has the entry; digests are left empty for a file of unique size.
bool entry_digests(image_entry* entry, content_digests* out) {
  if (!g_forecast.made) make_forecast();
  placement_forecast& f = g_forecast;
  auto found = f.ahead_index.find(entry);
  if (found != f.ahead_index.end()) {
    // Each forecast result serves once: asked again, the file is read again.
    digest_ahead::result r = f.ahead->take(found->second);
    f.ahead_index.erase(found);
    if (r.what == digest_ahead::outcome::not_opened) return false;
    if (r.what == digest_ahead::outcome::digested) {
      *out = std::move(r.digests);
      run_digest_seam(*out);
    }
    return true;
  }
  if (size_is_unique(entry)) return opens_as_scanned(entry);
  return file_digest(*entry, out);
}

void show_progress(const std::string& path) {
  if (digest_count <= 0) diag_printf("Scanning the Source files: (using MD5 Technology!)\n");
  digest_count++;
  diag_printf("\r[%05d]%.72s", digest_count.get(), path.c_str());
  if (path.size() < kProgressWidth) diag_printf("%*s", int(kProgressWidth - path.size()), "");
}

digest_cache& the_cache() {
  if (!g_cache) g_cache = digest_cache_create(kCacheBuckets);
  if (!g_cache) {
    diag_printf("Error init hash table for md5 file optimization!\n");
    exit_program(1);
  }
  return *g_cache;
}

}  // namespace

void dedup_begin() {
  the_cache();
  add_data_owner_finder(find_content_owner);
  diag_printf("Start duplicate file check, this may take a while.\n");
}

void dedup_end() {
  digest_cache_release(g_cache);
  g_forecast.get() = placement_forecast();
}

image_entry* find_content_owner(image_entry* entry) {
  if (entry->whole_name.empty() || entry->data_size == 0) return nullptr;
  content_digests digests;
  if (!entry_digests(entry, &digests)) {
    // Standard error, not standard output: the image itself may be going
    // there (or the -print-size number, which a script reads).
    diag_printf("%s can't be opened\n", entry->whole_name.c_str());
    return nullptr;
  }
  show_progress(entry->whole_name);
  if (size_is_unique(entry)) return nullptr;
  std::string key = content_key(entry->data_size, digests.md5_hex);
  digest_cache& cache = the_cache();
  if (image_entry* holder = digest_cache_find(cache, key, digests.sha256)) {
    // One copy serves every name, so the heaviest name decides where it
    // lies, as for hard links: a weight given to a copy is not lost.
    if (sort_weights_in_use()) holder->sort_weight = std::max(holder->sort_weight, entry->sort_weight);
    return holder;
  }
  digest_cache_add(cache, key, digests.sha256, entry);
  return nullptr;
}
