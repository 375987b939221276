// SPDX-License-Identifier: Apache-2.0
#include "session/random_pool.h"

#include <KorvelSecurity.h>

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "common/error_queue.h"
#include "common/random_bytes.h"
#include "common/wipe.h"

namespace korvel {

// One page: the count of bytes not yet handed out, then the bytes, taken from the end. A
// page that fork() wiped holds a count of 0, an empty pool, and nothing else.
struct RandomPool::Page {
  static constexpr std::size_t kSize = 4096;
  std::uint32_t left;
  unsigned char bytes[kSize - sizeof(std::uint32_t)];
};

RandomPool::~RandomPool() {
  if (page_ == nullptr) return;
  OPENSSL_cleanse(page_, sizeof *page_);
  munmap(page_, sizeof *page_);
}

bool RandomPool::have_page() {
  static_assert(sizeof(Page) == Page::kSize, "the pool is one page");
  if (page_ != nullptr) return true;
  if (unpooled_) return false;
  // A page of its own, since wiping on fork works on whole pages. A kernel before 4.14 knows
  // no MADV_WIPEONFORK and refuses it; the bytes are then not kept at all.
  void* page = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
  if (page != MAP_FAILED && madvise(page, sizeof(Page), MADV_WIPEONFORK) == 0) {
    page_ = static_cast<Page*>(page);  // zero-filled: empty
    return true;
  }
  if (page != MAP_FAILED) munmap(page, sizeof(Page));
  unpooled_ = true;
  return false;
}

// The page becomes the keystream of a fresh key and counter: the bytes are zeroed and
// encrypted in place. The key is wiped; the context's schedule of it stays until the next
// page, and tells no more than the page itself.
bool RandomPool::refill() {
  Page& page = *page_;
  page.left = 0;
  constexpr std::size_t kKeyBytes = KorvelSecurity::kAes256KeyBytes;
  SecretArray<kKeyBytes + KorvelSecurity::kAesBlockBytes> seed;  // the key, then the counter
  if (!random_bytes(seed.data(), seed.size())) return false;
  ErrorQueueGuard error_queue;
  // A context that holds the cipher already is given none, which keeps OpenSSL's locks out.
  const EVP_CIPHER* cipher = stream_ ? nullptr : EVP_aes_256_ctr();
  if (!stream_) stream_.reset(EVP_CIPHER_CTX_new());
  std::memset(page.bytes, 0, sizeof page.bytes);
  int len = 0;
  const unsigned char* key = seed.data();
  if (!stream_ || EVP_CipherInit_ex(stream_.get(), cipher, nullptr, key, key + kKeyBytes, 1) != 1 ||
      EVP_EncryptUpdate(stream_.get(), page.bytes, &len, page.bytes, sizeof page.bytes) != 1) {
    stream_.reset();
    return false;
  }
  error_queue.calls_succeeded();
  page.left = sizeof page.bytes;  // CTR writes as many bytes as it reads
  return true;
}

bool RandomPool::draw(unsigned char* out, std::size_t n) {
  if (n > kMaxDraw || !have_page()) return random_bytes(out, n);
  if (page_->left < n && !refill()) return false;
  page_->left -= static_cast<std::uint32_t>(n);
  std::memcpy(out, page_->bytes + page_->left, n);
  return true;
}

}  // namespace korvel
