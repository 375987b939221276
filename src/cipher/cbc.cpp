// SPDX-License-Identifier: Apache-2.0
#include "cipher/cbc.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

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
  std::uint64_t words[2];
  Block block;
};

// p ^= mask over one block, by words. The mask is an IV and a chaining value, public bytes,
// so its words are left out of the scratch and its wipe. Out of line, like padding_good: the
// plaintext then passes through the scratch and registers only, where inlined into a pass
// the compiler may spill a block of it to a slot of the pass's frame that no wipe covers.
__attribute__((noinline)) void xor_into(unsigned char* p, const unsigned char* mask,
                                        PlainScratch& t) {
  std::uint64_t m[2];
  std::memcpy(t.words, p, kBlock);
  std::memcpy(m, mask, kBlock);
  t.words[0] ^= m[0];
  t.words[1] ^= m[1];
  std::memcpy(p, t.words, kBlock);
}

// All ones when the last block ends in a valid PKCS#7 padding of pad bytes (1 to 16, each of
// value pad), else 0: every byte is looked at, whatever the pad, and the verdict taken once.
// Byte i is padding when 15 - i < pad.
__attribute__((noinline)) unsigned padding_good(const unsigned char* last, unsigned pad,
                                                PlainScratch& t) {
  constexpr Block kFromEnd = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const auto pad_byte = static_cast<unsigned char>(pad);
  std::memcpy(&t.block, last, kBlock);
  const BlockMask wrong = (kFromEnd < pad_byte) & (t.block != pad_byte);
  std::memcpy(t.words, &wrong, kBlock);
  const unsigned any_wrong =
      mask_eq(value_barrier(static_cast<unsigned>((t.words[0] | t.words[1]) != 0)), 1);
  return ~mask_eq(pad, 0) & mask_lt(pad, kBlock + 1) & ~any_wrong;
}

// Re-keying a context that holds its cipher already takes none of the process-wide locks that
// binding a cipher takes in OpenSSL 3.0 (the ENGINE table, the method store, the algorithm's
// reference count), which is what a kept context saves. A new context keeps OpenSSL's
// padding setting: the passes go through EVP_Cipher, which neither pads nor holds a block
// back whatever it says, and setting it would cost a round of the provider's parameter
// handling, about as much as the rest of a short free call's library work.
bool rekey(CipherCtx& ctx, const CbcCipher& cipher, const unsigned char* key,
           const unsigned char* iv, int encrypt) {
  if (ctx) return EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, iv, encrypt) == 1;
  ctx.reset(EVP_CIPHER_CTX_new());
  return ctx && EVP_CipherInit_ex2(ctx.get(), cipher.get(), key, iv, encrypt, nullptr) == 1;
}

// Readies slot's context for a pass under key and iv, and gives the mask the pass xors into
// its first plaintext block, before it is encrypted or after it is decrypted. Re-keying costs
// about twice a whole pass over a short message, and CBC needs none to take a new IV: a
// context that has made or read a message holds as chaining value its last ciphertext block
// c, and the next message under the same key and IV v encrypts with its first plaintext block
// xored with v ^ c, and decrypts with its first plaintext block corrected by v ^ c. So the
// mask is iv ^ chain on a context that holds key (held: the entry asked the slot first, to
// know whether the pass needs an error-queue mark), zeros after a full re-key. False when the
// context cannot be keyed; the slot is then empty.
bool ready(CipherSlot& slot, const CbcCipher& cipher, const unsigned char* key,
           const unsigned char* iv, int encrypt, bool held, unsigned char* mask) {
  if (held) {
    // IVs and chaining values are not secret: by words, nothing to wipe.
    std::uint64_t x[2], y[2];
    std::memcpy(x, iv, kBlock);
    std::memcpy(y, slot.chain, kBlock);
    x[0] ^= y[0];
    x[1] ^= y[1];
    std::memcpy(mask, x, kBlock);
    return true;
  }
  // The held key is written over by the new one, or wiped if the re-key fails.
  if (!rekey(slot.ctx, cipher, key, iv, encrypt)) {
    slot.drop();
    return false;
  }
  std::memset(mask, 0, kBlock);
  slot.keyed_with(key, cipher.key_len);
  return true;
}

// n bytes of whole blocks through the context, in its direction. EVP_Cipher goes straight
// to the provider's cipher step, the one the updates reach for whole blocks with padding off
// (the same bytes written): their checks, buffering of partial blocks and padding are for
// input this pass never gives, and cost as much again as a block of AES. It reports the bytes written,
// or -1 (0 from a cipher without a provider).
bool cipher_blocks(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, int n) {
  return EVP_Cipher(ctx, out, in, static_cast<unsigned>(n)) == n;
}

// The passes themselves, on slot's context readied for this pass's direction, for a length the
// pass takes, inside the entry's error-queue guard, with the mask ready gave. A failing
// OpenSSL call drops the slot.
int encrypt_pass(CipherSlot& slot, const unsigned char* mask, const unsigned char* in, int n,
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

  EVP_CIPHER_CTX* ctx = slot.ctx.get();
  bool done;
  if (short_input) {
    done = cipher_blocks(ctx, out, staged, whole + kBlock);
  } else {
    // The first block's ciphertext waits in staged until the middle ones are written, so that
    // a failing step leaves pOut untouched, or, at the last step only, holding the ciphertext
    // of the whole blocks.
    const int middle = whole - kBlock;
    done = cipher_blocks(ctx, staged, staged, kBlock) &&
           cipher_blocks(ctx, out + kBlock, in + kBlock, middle);
    if (done) {
      std::memcpy(out, staged, kBlock);
      done = cipher_blocks(ctx, out + whole, last, kBlock);
    }
  }
  if (!done) {
    slot.drop();
    return -1;
  }
  return whole + kBlock;
}

int decrypt_pass(CipherSlot& slot, const unsigned char* mask, const unsigned char* in, int n,
                 unsigned char* out, CbcPadding padding) {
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

  unsigned good = 0;
  unsigned pad = 0;
  if (cipher_blocks(slot.ctx.get(), out, in, n)) {
    xor_into(out, mask, scratch);
    if (padding == CbcPadding::kNone) {
      good = ~0u;
    } else {
      // Until it is accepted, the padding is a secret of the key.
      pad = last[kBlock - 1];
      good = padding_good(last, pad, scratch);
    }
  } else {
    slot.drop();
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

}  // namespace

int cbc_encrypt(CipherSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  // The ciphertext must itself fit in an int.
  if (n < 0 || n > INT_MAX - kBlock) return -1;
  const bool held = slot.holds(key, cipher.key_len);
  ErrorQueueGuard error_queue(!held || slot.pass_may_fail);
  unsigned char mask[kBlock];
  if (!ready(slot, cipher, key, iv, 1, held, mask)) return -1;
  const int written = encrypt_pass(slot, mask, in, n, out);
  if (written < 0) return -1;
  std::memcpy(slot.chain, out + (written - kBlock), kBlock);
  error_queue.calls_succeeded();
  return written;
}

int cbc_decrypt(CipherSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out,
                CbcPadding padding) {
  if (n <= 0 || n % kBlock != 0) return -1;
  const bool held = slot.holds(key, cipher.key_len);
  ErrorQueueGuard error_queue(!held || slot.pass_may_fail);
  unsigned char mask[kBlock];
  if (!ready(slot, cipher, key, iv, 0, held, mask)) return -1;
  // Taken before the pass, which may write over it (in place).
  unsigned char chain[kBlock];
  std::memcpy(chain, in + (n - kBlock), kBlock);
  const int written = decrypt_pass(slot, mask, in, n, out, padding);
  if (!slot.ctx) return -1;
  std::memcpy(slot.chain, chain, kBlock);  // a refused padding too: the context read it all
  error_queue.calls_succeeded();
  return written;
}

}  // namespace korvel
