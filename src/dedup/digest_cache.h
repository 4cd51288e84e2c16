// The digest cache: content keys to the entry whose data holds that content
// (the holder). The first holder of a content stays; nothing is ever removed.
//
// A key (size and MD5) alone does not prove two contents equal: MD5
// collisions are cheap to make. Every holder is therefore recorded with the
// SHA-256 digest of its data, read in the same pass, and a lookup only finds
// a holder whose SHA-256 digest matches too. Two different contents under one
// key each get their own holder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct image_entry;

using sha256_digest = std::array<uint8_t, 32>;

class digest_cache {
 public:
  explicit digest_cache(size_t buckets);

  /// The holder of the content with this key and confirming digest, or null.
  image_entry* find(std::string_view key, const sha256_digest& confirm) const;
  /// Makes entry the holder of the content unless it already has one.
  void add(std::string_view key, const sha256_digest& confirm, image_entry* entry);
  /// Number of distinct contents recorded.
  size_t size() const { return contents_; }

 private:
  struct holder {
    sha256_digest confirm;
    image_entry* entry;
  };
  struct key_hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // Almost every key has one holder; a second one only under an MD5 collision.
  std::unordered_map<std::string, std::vector<holder>, key_hash, std::equal_to<>> items_;
  size_t contents_ = 0;
};

/// An empty cache sized for `buckets` keys; null when there is no memory for it.
std::unique_ptr<digest_cache> digest_cache_create(size_t buckets);
image_entry* digest_cache_find(const digest_cache& cache, std::string_view key, const sha256_digest& confirm);
void digest_cache_add(digest_cache& cache, std::string_view key, const sha256_digest& confirm,
                      image_entry* entry);
void digest_cache_release(std::unique_ptr<digest_cache>& cache);
