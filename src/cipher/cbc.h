// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CIPHER_CBC_H
#define KORVEL_CIPHER_CBC_H

#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "common/ossl_handles.h"

namespace korvel {

constexpr int kCbcBlock = 16;

// out = a ^ b over one block, by words (out may be a or b), for blocks that are not secret:
// IVs and chaining values.
inline void xor_block(unsigned char* out, const unsigned char* a, const unsigned char* b) {
  std::uint64_t x[2], y[2];
  std::memcpy(x, a, kCbcBlock);
  std::memcpy(y, b, kCbcBlock);
  x[0] ^= y[0];
  x[1] ^= y[1];
  std::memcpy(out, x, kCbcBlock);
}

// The context of slot keyed afresh for one pass over cipher, with OpenSSL's padding off, or
// null when it cannot be made or keyed (the slot is then empty). For passes of their own, as
// the token reader's.
EVP_CIPHER_CTX* cbc_context(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                            const unsigned char* iv, int encrypt);

// One CBC pass with PKCS#7 padding through the context in slot. An empty slot gets a new
// context for cipher first (a free function passes an empty slot of its own, which ends with
// the call; a CipherSession passes the one it keeps, so the context is made once); a slot
// whose context cannot be made stays empty and the pass fails, to be tried again next time.
// Every pass re-keys the context in full before it reads a byte, so nothing a failed pass
// left in it reaches a later one. The library pads and checks the padding itself, with the
// context's padding off, so the context never holds a plaintext block after a pass: what it
// keeps until the next re-key, or until it is freed, is the key schedule and the last
// ciphertext block.
// Returns the bytes written to `out`, or -1.
// Encrypting writes 16 * (n / 16 + 1) bytes. Decrypting needs n to be a positive multiple of
// 16 and writes the plaintext, at most n - 1 bytes; bytes of `out` past the plaintext keep
// their values. On failure it wipes the n - 16 bytes before the last block and leaves
// out[n - 16, n) as it found it, so that no plaintext of a wrong key outlives the failed
// call. out may be in itself; other overlap is not allowed.
// Both leave OpenSSL's error queue as they found it.
int cbc_encrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out);
int cbc_decrypt(CipherCtx& slot, const EVP_CIPHER* cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out);

// The lengths the two passes take; the ciphertext must itself fit in an int.
inline bool cbc_encrypt_length_ok(int n) { return n >= 0 && n <= INT_MAX - kCbcBlock; }
inline bool cbc_decrypt_length_ok(int n) { return n > 0 && n % kCbcBlock == 0; }

// The passes themselves, as above, on the context in slot, already keyed for this pass's
// direction, for a length the pass takes, inside the caller's error-queue guard. The 16
// bytes at mask are xored into the first plaintext block, before it is encrypted or after it
// is decrypted: zeros for a context keyed with the message's own IV, and for one keyed
// earlier, the IV xored with the chaining value the context holds, which stands the IV in
// for it (cbc_slot.h). A failing OpenSSL call empties the slot.
int cbc_encrypt_pass(CipherCtx& slot, const unsigned char* mask, const unsigned char* in, int n,
                     unsigned char* out);
int cbc_decrypt_pass(CipherCtx& slot, const unsigned char* mask, const unsigned char* in, int n,
                     unsigned char* out);

}  // namespace korvel

#endif
