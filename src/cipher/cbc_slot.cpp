// SPDX-License-Identifier: Apache-2.0
#include "cipher/cbc_slot.h"

#include <cstddef>
#include <cstring>

#include <openssl/crypto.h>

#include "cipher/cbc.h"
#include "common/constant_time.h"
#include "common/error_queue.h"

namespace korvel {
namespace {

// Readies slot's context for a pass under key and iv, and gives the mask the pass applies to
// its first block (cbc.h): iv ^ chain on a context that holds key, zeros after a full re-key.
// False when the context cannot be keyed; the slot is then empty.
bool ready(CbcSlot& slot, const CbcCipher& cipher, const unsigned char* key,
           const unsigned char* iv, int encrypt, unsigned char* mask) {
  if (slot.keyed && same_words(slot.key, key, cipher.key_len)) {
    xor_block(mask, iv, slot.chain);
    return true;
  }
  // The held key is written over by the new one, or wiped if the re-key fails.
  if (cbc_context(slot.ctx, cipher.get(), key, iv, encrypt) == nullptr) {
    slot.forget();
    return false;
  }
  std::memset(mask, 0, kCbcBlock);
  std::memcpy(slot.key, key, cipher.key_len);
  slot.keyed = true;
  return true;
}

// After a pass whose OpenSSL calls succeeded: the chaining value the context now holds.
void keep_chain(CbcSlot& slot, const unsigned char* chain, ErrorQueueGuard& error_queue) {
  std::memcpy(slot.chain, chain, kCbcBlock);
  error_queue.calls_succeeded();
}

}  // namespace

void CbcSlot::forget() {
  if (!keyed) return;
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(chain, sizeof chain);
  keyed = false;
}

int slot_encrypt(CbcSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                 const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  if (!slot.holds_key) return cbc_encrypt(slot.ctx, cipher.get(), key, iv, in, n, out);
  if (!cbc_encrypt_length_ok(n)) return -1;
  ErrorQueueGuard error_queue;
  unsigned char mask[kCbcBlock];
  if (!ready(slot, cipher, key, iv, 1, mask)) return -1;
  const int written = cbc_encrypt_pass(slot.ctx, mask, in, n, out);
  if (!slot.ctx) {
    slot.forget();
    return -1;
  }
  keep_chain(slot, out + (written - kCbcBlock), error_queue);
  return written;
}

int slot_decrypt(CbcSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                 const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  if (!slot.holds_key) return cbc_decrypt(slot.ctx, cipher.get(), key, iv, in, n, out);
  if (!cbc_decrypt_length_ok(n)) return -1;
  ErrorQueueGuard error_queue;
  unsigned char mask[kCbcBlock];
  if (!ready(slot, cipher, key, iv, 0, mask)) return -1;
  // Taken before the pass, which may write over it (in place).
  unsigned char chain[kCbcBlock];
  std::memcpy(chain, in + (n - kCbcBlock), kCbcBlock);
  const int written = cbc_decrypt_pass(slot.ctx, mask, in, n, out);
  if (!slot.ctx) {
    slot.forget();
    return -1;
  }
  keep_chain(slot, chain, error_queue);  // a refused padding too: the context read it all
  return written;
}

}  // namespace korvel
