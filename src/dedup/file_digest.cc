/*
 * Reads one file's recorded data range once and feeds every chunk to both MD5 and SHA-256 through
 * OpenSSL's EVP interface. The algorithms and contexts are fetched once in a function-local static
 * and reused, and the read buffer is static too, so file_digest serves one call at a time.
 * read_data_range is also used by digest_ahead, which passes its own rotating buffers and
 * consumer.
 */
#include "dedup/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "dedup/content_key.h"
#include "diag/diag.h"
#include "run/extension_points.h"
#include "settings/settings.h"
#include "tree/source_open.h"
#include "tree/tree.h"

namespace {

// Large reads keep the per-call cost small against the digesting itself.
constexpr size_t kReadChunk = 256 * 1024;

struct md_ctx_free {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct md_free {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Both algorithms fetched once, and both contexts reused for every file.
struct digesters {
  std::unique_ptr<EVP_MD, md_free> md5{EVP_MD_fetch(nullptr, "MD5", nullptr)};
  std::unique_ptr<EVP_MD, md_free> sha256{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> md5_ctx{EVP_MD_CTX_new()};
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> sha256_ctx{EVP_MD_CTX_new()};
};

// Any member that failed to set up ends the run; every call checks.
digesters& the_digesters() {
  static digesters d;
  if (!d.md5 || !d.sha256 || !d.md5_ctx || !d.sha256_ctx)
    fatal_code(-1, "Cannot set up the MD5 and SHA-256 digests\n");
  return d;
}

// EVP calls return 1 on success; anything else ends the run.
void check(int ok) {
  if (ok != 1) fatal_code(-1, "Cannot set up the MD5 and SHA-256 digests\n");
}

}  // namespace

void run_digest_seam(content_digests& digests) {
  // With no seam set the digests are left as they are.
  if (run_hooks.seams.digest) run_hooks.seams.digest(digests);
}

void read_data_range(int fd, uint64_t offset, uint64_t size, size_t chunk, const std::function<uint8_t*()>& buffer,
                     const std::function<void(size_t)>& got) {
  // A fresh descriptor starts at 0, so offset 0 needs no seek; a failed seek reads nothing.
  if (offset != 0 && lseek(fd, off_t(offset), SEEK_SET) < 0) return;
  // Only a hint; its result is not checked.
  posix_fadvise(fd, off_t(offset), off_t(size), POSIX_FADV_SEQUENTIAL);
  uint64_t remaining = size;
  while (remaining > 0) {
    // With 256 KiB chunks, 600 KiB + 7 bytes is read as 256 KiB, 256 KiB, then 88 KiB + 7.
    size_t wanted = remaining < chunk ? size_t(remaining) : chunk;
    // buffer() is asked for every read, so a caller can hand out a different buffer each time.
    ssize_t count = read_source(fd, buffer(), wanted);
    // End of file or a read error ends the range; a file shorter than recorded is digested as far
    // as it goes.
    if (count <= 0) break;
    got(size_t(count));
    remaining -= uint64_t(count);
  }
}

bool file_digest(const image_entry& entry, content_digests* out) {
  source_open_result opened = open_scanned_file(
      scanned_regular_file(entry.whole_name.c_str(), entry.device_number, entry.inode_number, settings.follow_links));
  if (opened.fd < 0) return false;
  int fd = opened.fd;
  digesters& d = the_digesters();
  // Init resets the reused contexts, discarding any earlier file's state.
  check(EVP_DigestInit_ex2(d.md5_ctx.get(), d.md5.get(), nullptr));
  check(EVP_DigestInit_ex2(d.sha256_ctx.get(), d.sha256.get(), nullptr));
  static uint8_t buffer[kReadChunk];
  read_data_range(
      fd, entry.data_offset, entry.data_size, kReadChunk, [] { return buffer; },
      [&d](size_t length) {
        check(EVP_DigestUpdate(d.md5_ctx.get(), buffer, length));
        check(EVP_DigestUpdate(d.sha256_ctx.get(), buffer, length));
      });
  // Finalizing needs no descriptor, so it is closed first.
  close(fd);
  uint8_t md5[EVP_MAX_MD_SIZE];
  uint8_t sha[EVP_MAX_MD_SIZE];
  unsigned md5_length = 0;
  unsigned sha_length = 0;
  check(EVP_DigestFinal_ex(d.md5_ctx.get(), md5, &md5_length));
  check(EVP_DigestFinal_ex(d.sha256_ctx.get(), sha, &sha_length));
  // MD5 must give 16 bytes (32 hex characters) and SHA-256 32 bytes; any other length ends the
  // run.
  if (md5_length * 2 != kMd5HexLength || sha_length != out->sha256.size()) check(0);
  std::copy(sha, sha + sha_length, out->sha256.begin());
  out->md5_hex = hex_text(md5, md5_length);
  // The seam runs on the finished pair, so a test may change it before it is used.
  run_digest_seam(*out);
  return true;
}
