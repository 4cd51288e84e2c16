#include "dedup/share.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dedup/content_key.h"
#include "dedup/digest_cache.h"
#include "dedup/file_digest.h"
#include "diag/diag.h"
#include "driver/settings.h"
#include "tree/tree.h"
#include "writer/bytes.h"
#include "writer/extents.h"
#include "writer/layout.h"

int digest_count = 0;

namespace {

constexpr size_t kCacheBuckets = 65536;
// Width of the path field of the progress line.
constexpr size_t kProgressWidth = 72;

std::unique_ptr<digest_cache> g_cache;
// Each sharing entry with its holder, so that sorted placement can move it
// along with the holder's data.
std::vector<std::pair<image_entry*, const image_entry*>> g_sharers;

void show_progress(const std::string& path) {
  if (digest_count <= 0) diag_printf("Scanning the Source files: (using MD5 Technology!)\n");
  digest_count++;
  diag_printf("\r[%05d]%.72s", digest_count, path.c_str());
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
  g_sharers.clear();
  content_sharing.place = share_identical_content;
  content_sharing.after_reorder = repoint_content_sharers;
  diag_printf("Start duplicate file check, this may take a while.\n");
}

void dedup_end() {
  content_sharing = content_sharing_hooks{};
  digest_cache_release(g_cache);
  std::vector<std::pair<image_entry*, const image_entry*>>().swap(g_sharers);
}

bool share_identical_content(image_entry* entry) {
  if (entry->data_size == 0) {
    put_both32(entry->iso_record + dr::kExtent, next_sector);
    return true;
  }
  content_digests digests;
  if (!file_digest(*entry, &digests)) {
    // Standard error, not standard output: the image itself may be going
    // there (or the -print-size number, which a script reads).
    diag_printf("%s can't be opened\n", entry->whole_name.c_str());
    return false;
  }
  std::string key = content_key(entry->data_size, digests.md5_hex);
  show_progress(entry->whole_name);
  digest_cache& cache = the_cache();
  if (image_entry* holder = digest_cache_find(cache, key, digests.sha256)) {
    // One copy serves every name, so the heaviest name decides where it
    // lies, as for hard links: a weight given to a copy is not lost.
    if (settings.sort_weights) holder->sort_weight = std::max(holder->sort_weight, entry->sort_weight);
    put_both32(entry->iso_record + dr::kExtent, holder->start_sector);
    put_both32(entry->iso_record + dr::kDataLength, holder->data_size);
    g_sharers.emplace_back(entry, holder);
    return true;
  }
  digest_cache_add(cache, key, digests.sha256, entry);
  return false;
}

void repoint_content_sharers() {
  for (auto& [entry, holder] : g_sharers) {
    put_both32(entry->iso_record + dr::kExtent, holder->start_sector);
    entry->start_sector = holder->start_sector;
  }
}
