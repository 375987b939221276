// SPDX-License-Identifier: Apache-2.0
#include "cipher/cbc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include "common/constant_time.h"
#include "common/error_queue.h"
#include "common/wipe.h"

namespace korvel {
namespace {

constexpr int kBlock = kCbcBlock;
constexpr int kShortInput = 256;  // bytes of input encrypted from one staged copy

// The last block's 16 bytes side by side in one vector register: the padding check takes a
// few instructions, whatever the pad.
using Block = unsigned char __attribute__((vector_size(kBlock)));
using BlockMask = signed char __attribute__((vector_size(kBlock)));  // all ones or 0 a byte

// The temporaries of a pass that hold plaintext, in memory the pass wipes: a build without
// optimisation keeps each on the stack, where it would outlive the call.
struct PlainScratch {
  std::uint64_t words[4];
  Block block;
};

// p ^= mask over one block, by words.
void xor_into(unsigned char* p, const unsigned char* mask, PlainScratch& t) {
  std::memcpy(t.words, p, kBlock);
  std::memcpy(t.words + 2, mask, kBlock);
  t.words[0] ^= t.words[2];
  t.words[1] ^= t.words[3];
  std::memcpy(p, t.words, kBlock);
}

// All ones when the last block ends in a valid PKCS#7 padding of pad bytes (1 to 16, each of
// value pad), else 0: every byte is looked at, whatever the pad, and the verdict taken once.
// Byte i is padding when 15 - i < pad.
unsigned padding_good(const unsigned char* last, unsigned pad, PlainScratch& t) {
  constexpr Block kFromEnd = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const auto pad_byte = static_cast<unsigned char>(pad);
  std::memcpy(&t.block, last, kBlock);
  const BlockMask wrong = (kFromEnd < pad_byte) & (t.block != pad_byte);
  std::memcpy(t.words, &wrong, kBlock);
  const unsigned any_wrong =
      mask_eq(value_barrier(static_cast<unsigned>((t.words[0] | t.words[1]) != 0)), 1);
  return ~mask_eq(pad, 0) & mask_lt(pad, kBlock + 1) & ~any_wrong;
}

}  // namespace

// Re-keying a context that holds its cipher already takes none of the process-wide locks that
// binding a cipher takes in OpenSSL 3.0 (the ENGINE table, the method store, the algorithm's
// reference count), which is what a kept context saves. A new context gets its padding off
// with the init's own parameters, which spares a second round of parameter handling through
// the provider for every free call. A failing OpenSSL call may have left the context in any
// state, so it is dropped, and the next pass makes a new one.
EVP_CIPHER_CTX* cbc_context(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                            const unsigned char* iv, int encrypt) {
  if (slot) {
    if (EVP_CipherInit_ex(slot.get(), nullptr, nullptr, key, iv, encrypt) == 1) return slot.get();
    slot.reset();
    return nullptr;
  }
  unsigned int padding = 0;
  const OSSL_PARAM no_padding[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_PADDING, &padding),
                                   OSSL_PARAM_construct_end()};
  CipherCtx made(EVP_CIPHER_CTX_new());
  if (!made || EVP_CipherInit_ex2(made.get(), cipher, key, iv, encrypt, no_padding) != 1)
    return nullptr;
  slot = std::move(made);
  return slot.get();
}

int cbc_encrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  if (!cbc_encrypt_length_ok(n)) return -1;
  ErrorQueueGuard error_queue;
  if (cbc_context(slot, cipher, key, iv, 1) == nullptr) return -1;
  static constexpr unsigned char kNoMask[kBlock] = {};
  const int written = cbc_encrypt_pass(slot, kNoMask, in, n, out);
  if (slot) error_queue.calls_succeeded();
  return written;
}

int cbc_decrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  if (!cbc_decrypt_length_ok(n)) return -1;
  ErrorQueueGuard error_queue;
  if (cbc_context(slot, cipher, key, iv, 0) == nullptr) return -1;
  static constexpr unsigned char kNoMask[kBlock] = {};
  const int written = cbc_decrypt_pass(slot, kNoMask, in, n, out);
  if (slot) error_queue.calls_succeeded();
  return written;
}

int cbc_encrypt_pass(CipherCtx& slot, const unsigned char* mask, const unsigned char* in, int n,
                     unsigned char* out) {
  // The padded last block, and the first block with its mask, are made here, before anything
  // is written (in place, out covers in): the context then only ever sees whole blocks and
  // keeps none of them. A short input is copied whole, with its padding, so that one update
  // does all of it (each update costs about as much as a block of AES); a long one goes in
  // three, its middle blocks straight from the input.
  const int whole = n - n % kBlock;
  const int tail = n % kBlock;
  const bool short_input = n < kShortInput;
  // One wipe for both: the scratch, then as much of the staged copy as was used.
  struct {
    PlainScratch scratch;
    unsigned char staged[kShortInput];
  } work;
  PlainScratch& scratch = work.scratch;
  unsigned char* const staged = work.staged;
  const Wipe wipe_work(&work,
                       offsetof(decltype(work), staged) +
                           static_cast<std::size_t>(short_input ? whole + kBlock : 2 * kBlock));
  unsigned char* last = short_input ? staged + whole : staged + kBlock;
  // One block, the commonest head, by a copy of fixed length: one of variable length compiles
  // to a string instruction, slow to start for so few bytes.
  const int head = short_input ? whole : kBlock;
  if (head == kBlock)
    std::memcpy(staged, in, kBlock);
  else if (head > 0)
    std::memcpy(staged, in, static_cast<std::size_t>(head));
  // The pad value over the whole block first, a store of fixed length, then the tail over it.
  std::memset(last, kBlock - tail, kBlock);
  if (tail > 0) std::memcpy(last, in + whole, static_cast<std::size_t>(tail));
  xor_into(staged, mask, scratch);

  EVP_CIPHER_CTX* ctx = slot.get();
  int len = 0;
  bool done;
  if (short_input) {
    done = EVP_EncryptUpdate(ctx, out, &len, staged, whole + kBlock) == 1 && len == whole + kBlock;
  } else {
    // The first block's ciphertext waits in staged until the middle ones are written, so that
    // a failing step leaves pOut untouched, or, at the last step only, holding the ciphertext
    // of the whole blocks.
    const int middle = whole - kBlock;
    done = EVP_EncryptUpdate(ctx, staged, &len, staged, kBlock) == 1 && len == kBlock &&
           EVP_EncryptUpdate(ctx, out + kBlock, &len, in + kBlock, middle) == 1 && len == middle;
    if (done) {
      std::memcpy(out, staged, kBlock);
      done = EVP_EncryptUpdate(ctx, out + whole, &len, last, kBlock) == 1 && len == kBlock;
    }
  }
  if (!done) {
    slot.reset();
    return -1;
  }
  return whole + kBlock;
}

int cbc_decrypt_pass(CipherCtx& slot, const unsigned char* mask, const unsigned char* in, int n,
                     unsigned char* out) {
  // The last block is decrypted into out, where only its plaintext may stay: the bytes it
  // covers are kept first (in place, the ciphertext's last block) and put back past the
  // plaintext, and wholly on failure.
  unsigned char* last = out + (n - kBlock);
  struct {
    PlainScratch scratch;
    unsigned char kept[kBlock];
  } work;
  const Wipe wipe_work(&work, sizeof work);
  PlainScratch& scratch = work.scratch;
  unsigned char* const kept = work.kept;
  std::memcpy(kept, last, kBlock);

  int len = 0;
  unsigned good = 0;
  unsigned pad = 0;
  if (EVP_DecryptUpdate(slot.get(), out, &len, in, n) == 1 && len == n) {
    xor_into(out, mask, scratch);
    // Until it is accepted, the padding is a secret of the key.
    pad = last[kBlock - 1];
    good = padding_good(last, pad, scratch);
  } else {
    slot.reset();
  }
  if (good == 0) {
    OPENSSL_cleanse(out, static_cast<std::size_t>(n - kBlock));
    std::memcpy(last, kept, kBlock);
    return -1;
  }
  // Accepted: the plaintext's length is the result, no longer a secret.
  const std::size_t plain = kBlock - pad;
  std::memcpy(last + plain, kept + plain, pad);
  return n - static_cast<int>(pad);
}

}  // namespace korvel
