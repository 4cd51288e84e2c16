/*
 * Checks the content key's text and hex_text, then the cache rules step by step: the first holder
 * kept, the confirm digest separating holders under one key, whole-key matching, and many keys
 * after a one-bucket reservation.
 */
#include "dedup/digest_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "dedup/content_key.h"
#include "tree/tree.h"

namespace {

// Digests differing only in their first byte suffice, since holders compare all 32 bytes.
sha256_digest confirm_of(uint8_t first) {
  sha256_digest d{};
  d[0] = first;
  return d;
}

TEST(ContentKey, SizeThenDigestText) {
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  struct {
    uint32_t size;
    const char* key;
  } cases[] = {
      {3, "3900150983cd24fb0d6963f7d28e17f72"},
      {2048, "2048900150983cd24fb0d6963f7d28e17f72"},
      {2147483646, "2147483646900150983cd24fb0d6963f7d28e17f72"},
  };
  // The size has no padding: 2048 gives four digits followed at once by the 32 digest characters.
  for (auto c : cases) EXPECT_EQ(content_key(c.size, md5), c.key) << c.size;
  // One size digit plus 32 digest characters makes 33.
  EXPECT_EQ(content_key(3, md5).size(), 33u);
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  // Two digits per byte, high half first: 0x0f gives "0f", 0xa0 gives "a0".
  EXPECT_EQ(hex_text(bytes, sizeof bytes), "000fa0ff");
}

TEST(DigestCache, FirstHolderStaysAndConfirmDigestSeparates) {
  image_entry first, second, third, collider;
  digest_cache cache(16);
  const std::string key = "3900150983cd24fb0d6963f7d28e17f72";
  // An empty cache finds nothing.
  EXPECT_EQ(cache.find(key, confirm_of(1)), nullptr);

  struct step {
    image_entry* add;  // null: lookup only
    std::string key;
    uint8_t confirm;
    image_entry* expect;
  } steps[] = {
      {&first, key, 1, &first},
      {&second, key, 1, &first},                   // the first holder stays
      {nullptr, "4" + key.substr(1), 1, nullptr},  // another size is another content
      {nullptr, key.substr(0, 32), 1, nullptr},    // keys match whole, not by prefix
      {&collider, key, 2, &collider},              // same key, different SHA-256: its own holder
      {&third, key, 2, &collider},
      {nullptr, key, 1, &first},
  };
  // Each step adds when add is set, then looks up; expect is what find must return afterwards,
  // whoever was added.
  for (const step& s : steps) {
    if (s.add != nullptr) cache.add(s.key, confirm_of(s.confirm), s.add);
    EXPECT_EQ(cache.find(s.key, confirm_of(s.confirm)), s.expect) << s.key << " " << int(s.confirm);
  }
  // Only the holders for confirm 1 and confirm 2 count; the refused adds do not.
  EXPECT_EQ(cache.size(), 2u);
}

TEST(DigestCache, ManyKeysInFewBuckets) {
  // One bucket reserved; the map grows as keys arrive, and all 5000 must still be found.
  auto cache = digest_cache_create(1);
  ASSERT_NE(cache, nullptr);
  std::vector<image_entry> entries(5000);
  for (size_t i = 0; i < entries.size(); i++) {
    // The keys differ only in their size part.
    digest_cache_add(*cache, content_key(uint32_t(i), "00000000000000000000000000000000"), confirm_of(0),
                     &entries[i]);
  }
  for (size_t i = 0; i < entries.size(); i++) {
    ASSERT_EQ(digest_cache_find(*cache, content_key(uint32_t(i), "00000000000000000000000000000000"),
                                confirm_of(0)),
              &entries[i]);
  }
  digest_cache_release(cache);
  // Release resets the caller's pointer to null.
  EXPECT_EQ(cache, nullptr);
}

}  // namespace
