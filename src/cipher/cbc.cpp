// SPDX-License-Identifier: Apache-2.0
#include "cipher/cbc.h"

#include <climits>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "common/constant_time.h"
#include "common/error_queue.h"
#include "common/wipe.h"

namespace korvel {
namespace {

constexpr int kBlock = 16;
constexpr int kShortInput = 256;  // bytes of input encrypted from one staged copy

}  // namespace

// Re-keying a context that holds its cipher already takes none of the process-wide locks that
// binding a cipher takes in OpenSSL 3.0 (the ENGINE table, the method store, the algorithm's
// reference count), which is what a kept context saves. A failing OpenSSL call may have left the
// context in any state, so it is dropped, and the next pass makes a new one.
EVP_CIPHER_CTX* cbc_context(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                            const unsigned char* iv, int encrypt) {
  if (slot) {
    if (EVP_CipherInit_ex(slot.get(), nullptr, nullptr, key, iv, encrypt) == 1) return slot.get();
    slot.reset();
    return nullptr;
  }
  CipherCtx made(EVP_CIPHER_CTX_new());
  if (!made || EVP_CipherInit_ex(made.get(), cipher, nullptr, key, iv, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(made.get(), 0) != 1)
    return nullptr;
  slot = std::move(made);
  return slot.get();
}

int cbc_encrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  // The result must itself fit in an int.
  if (n < 0 || n > INT_MAX - kBlock) return -1;
  const ErrorQueueGuard error_queue;

  // The padded last block is made here, before anything is written (in place, out covers
  // in): the context then only ever sees whole blocks and keeps none of them. A short input
  // is copied whole, with its padding, so that one update does all of it (each update costs
  // about as much as a block of AES); a long one goes in two updates, its whole blocks
  // straight from the input.
  const int whole = n - n % kBlock;
  const int tail = n % kBlock;
  const bool short_input = n < kShortInput;
  unsigned char staged[kShortInput];
  const Wipe wipe_staged(staged, short_input ? static_cast<std::size_t>(whole + kBlock) : kBlock);
  unsigned char* last = short_input ? staged + whole : staged;
  if (short_input && whole > 0) std::memcpy(staged, in, static_cast<std::size_t>(whole));
  if (tail > 0) std::memcpy(last, in + whole, static_cast<std::size_t>(tail));
  std::memset(last + tail, kBlock - tail, static_cast<std::size_t>(kBlock - tail));

  EVP_CIPHER_CTX* ctx = cbc_context(slot, cipher, key, iv, 1);
  if (ctx == nullptr) return -1;
  int len = 0;
  const bool done =
      short_input
          ? EVP_EncryptUpdate(ctx, out, &len, staged, whole + kBlock) == 1 && len == whole + kBlock
          : EVP_EncryptUpdate(ctx, out, &len, in, whole) == 1 && len == whole &&
                EVP_EncryptUpdate(ctx, out + whole, &len, last, kBlock) == 1 && len == kBlock;
  if (!done) {
    slot.reset();
    return -1;
  }
  return whole + kBlock;
}

int cbc_decrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  if (n <= 0 || n % kBlock != 0) return -1;
  const ErrorQueueGuard error_queue;
  EVP_CIPHER_CTX* ctx = cbc_context(slot, cipher, key, iv, 0);
  if (ctx == nullptr) return -1;

  // The last block is decrypted into out, where only its plaintext may stay: the bytes it
  // covers are kept first (in place, the ciphertext's last block) and put back past the
  // plaintext, and wholly on failure.
  unsigned char* last = out + (n - kBlock);
  unsigned char kept[kBlock];
  const Wipe wipe_kept(kept, sizeof kept);
  std::memcpy(kept, last, sizeof kept);

  int len = 0;
  unsigned good = 0;
  unsigned pad = 0;
  if (EVP_DecryptUpdate(ctx, out, &len, in, n) == 1 && len == n) {
    // Until it is accepted, the padding is a secret of the key: checked in one pass over the
    // whole block, whatever its bytes, and decided once.
    pad = last[kBlock - 1];
    good = ~mask_eq(pad, 0) & mask_lt(pad, kBlock + 1);
    for (unsigned i = 0; i < kBlock; ++i) {
      const unsigned in_pad = mask_lt(kBlock - 1 - i, pad);
      good &= value_barrier(~in_pad | mask_eq(last[i], pad));
    }
  } else {
    slot.reset();
  }
  if (good == 0) {
    OPENSSL_cleanse(out, static_cast<std::size_t>(n - kBlock));
    std::memcpy(last, kept, sizeof kept);
    return -1;
  }
  // Accepted: the plaintext's length is the result, no longer a secret.
  const std::size_t plain = kBlock - pad;
  std::memcpy(last + plain, kept + plain, pad);
  return n - static_cast<int>(pad);
}

}  // namespace korvel
