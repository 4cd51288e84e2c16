#include "dedup/share.h"

#include <algorithm>
#include <memory>
#include <string>

#include "dedup/content_key.h"
#include "dedup/digest_cache.h"
#include "dedup/file_digest.h"
#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/scan.h"
#include "tree/tree.h"
#include "writer/extents.h"

run_local<int> digest_count;

namespace {

constexpr size_t kCacheBuckets = 65536;
// Width of the path field of the progress line.
constexpr size_t kProgressWidth = 72;

run_local<std::unique_ptr<digest_cache>> g_cache;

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

void dedup_end() { digest_cache_release(g_cache); }

image_entry* find_content_owner(image_entry* entry) {
  if (entry->whole_name.empty() || entry->data_size == 0) return nullptr;
  content_digests digests;
  if (!file_digest(*entry, &digests)) {
    // Standard error, not standard output: the image itself may be going
    // there (or the -print-size number, which a script reads).
    diag_printf("%s can't be opened\n", entry->whole_name.c_str());
    return nullptr;
  }
  std::string key = content_key(entry->data_size, digests.md5_hex);
  show_progress(entry->whole_name);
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
