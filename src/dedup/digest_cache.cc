/*
 * Maps each content key to a short list of holders told apart by their SHA-256 digest; find and
 * add look up the whole key through the transparent hash, so a string_view is not copied for
 * lookup. The free functions wrap the class for callers that hold it through a unique_ptr.
 */
#include "dedup/digest_cache.h"

#include <new>

digest_cache::digest_cache(size_t buckets) { items_.reserve(buckets); }

image_entry* digest_cache::find(std::string_view key, const sha256_digest& confirm) const {
  auto found = items_.find(key);
  if (found == items_.end()) return nullptr;
  for (const holder& h : found->second) {
    if (h.confirm == confirm) return h.entry;
  }
  return nullptr;
}

void digest_cache::add(std::string_view key, const sha256_digest& confirm, image_entry* entry) {
  auto found = items_.find(key);
  // Only a new key is copied into an owned string.
  if (found == items_.end()) found = items_.emplace(std::string(key), std::vector<holder>{}).first;
  for (const holder& h : found->second) {
    if (h.confirm == confirm) return;  // the first holder stays
  }
  found->second.push_back(holder{confirm, entry});
  // Counts holders, so two contents under one key count as two.
  contents_++;
}

std::unique_ptr<digest_cache> digest_cache_create(size_t buckets) {
  try {
    // Only bad_alloc from this allocation is turned into a null result.
    return std::make_unique<digest_cache>(buckets);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

image_entry* digest_cache_find(const digest_cache& cache, std::string_view key,
                               const sha256_digest& confirm) {
  return cache.find(key, confirm);
}

void digest_cache_add(digest_cache& cache, std::string_view key, const sha256_digest& confirm,
                      image_entry* entry) {
  cache.add(key, confirm, entry);
}

void digest_cache_release(std::unique_ptr<digest_cache>& cache) { cache.reset(); }
