#include "dedup/two_thread_digest.h"

#include <openssl/evp.h>

#include <algorithm>

#include "dedup/content_key.h"
#include "diag/diag.h"

namespace {

struct md_ctx_free {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct md_free {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

void check(bool ok) {
  if (!ok) fatal_code(-1, "Cannot set up the MD5 and SHA-256 digests\n");
}

}  // namespace

struct two_thread_digest::contexts {
  std::unique_ptr<EVP_MD, md_free> md5{EVP_MD_fetch(nullptr, "MD5", nullptr)};
  std::unique_ptr<EVP_MD, md_free> sha256{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> md5_ctx{EVP_MD_CTX_new()};
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> sha256_ctx{EVP_MD_CTX_new()};
  // Written by the SHA-256 thread, read after it finished the stream.
  uint8_t sha[EVP_MAX_MD_SIZE] = {};
  unsigned sha_length = 0;
  bool sha_ok = true;
};

two_thread_digest::two_thread_digest() : slots_(kSlots), ctx_(std::make_unique<contexts>()) {
  check(ctx_->md5 && ctx_->sha256 && ctx_->md5_ctx && ctx_->sha256_ctx);
  for (slot& s : slots_) s.bytes = std::make_unique<uint8_t[]>(kChunk);
  sha_thread_ = std::thread([this] { sha_work(); });
}

two_thread_digest::~two_thread_digest() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  sha_thread_.join();
}

void two_thread_digest::begin() {
  // The SHA-256 thread is idle between streams (finish waited for it), and
  // the lock taken by the first publish hands it the fresh context.
  check(EVP_DigestInit_ex2(ctx_->md5_ctx.get(), ctx_->md5.get(), nullptr) == 1);
  check(EVP_DigestInit_ex2(ctx_->sha256_ctx.get(), ctx_->sha256.get(), nullptr) == 1);
  ctx_->sha_ok = true;
}

uint8_t* two_thread_digest::next_buffer() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return published_ - consumed_ < kSlots; });
  return slots_[published_ % kSlots].bytes.get();
}

void two_thread_digest::publish(size_t length, bool last) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    slot& s = slots_[published_ % kSlots];
    s.length = length;
    s.last = last;
    published_++;
  }
  changed_.notify_all();
}

void two_thread_digest::update(size_t length) {
  uint8_t* bytes = slots_[published_ % kSlots].bytes.get();
  // Handed on first, so SHA-256 reads the chunk while MD5 does; the slot is
  // not written again before both are done (MD5 ends before this returns).
  publish(length, false);
  check(EVP_DigestUpdate(ctx_->md5_ctx.get(), bytes, length) == 1);
}

content_digests two_thread_digest::finish() {
  next_buffer();
  publish(0, true);
  uint8_t md5[EVP_MAX_MD_SIZE];
  unsigned md5_length = 0;
  check(EVP_DigestFinal_ex(ctx_->md5_ctx.get(), md5, &md5_length) == 1);
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return consumed_ == published_; });
  }
  content_digests out;
  check(ctx_->sha_ok && md5_length * 2 == kMd5HexLength && ctx_->sha_length == out.sha256.size());
  std::copy(ctx_->sha, ctx_->sha + ctx_->sha_length, out.sha256.begin());
  out.md5_hex = hex_text(md5, md5_length);
  return out;
}

void two_thread_digest::sha_work() {
  for (;;) {
    const slot* s;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return stopping_ || consumed_ < published_; });
      if (consumed_ == published_) return;  // stopping, and nothing left
      s = &slots_[consumed_ % kSlots];
    }
    // Failures are kept and reported on the caller's thread by finish.
    if (s->last) {
      ctx_->sha_ok = ctx_->sha_ok && EVP_DigestFinal_ex(ctx_->sha256_ctx.get(), ctx_->sha, &ctx_->sha_length) == 1;
    } else {
      ctx_->sha_ok = ctx_->sha_ok && EVP_DigestUpdate(ctx_->sha256_ctx.get(), s->bytes.get(), s->length) == 1;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      consumed_++;
    }
    changed_.notify_all();
  }
}
