// SPDX-License-Identifier: Apache-2.0
// AES-CBC with PKCS#7 padding through a slot (cipher/cipher_slot.h), which keeps its key or
// not: the one entry of the text cipher, the buffer cipher and the token.
#ifndef KORVEL_CIPHER_CBC_H
#define KORVEL_CIPHER_CBC_H

#include <KorvelSecurity.h>

#include <openssl/evp.h>

#include <cstddef>

#include "cipher/cipher_slot.h"

namespace korvel {

constexpr int kCbcBlock = static_cast<int>(KorvelSecurity::kAesBlockBytes);

// A cipher as the slots take it: OpenSSL's getter, called only to make or re-key a context,
// and the key length the held copy compares.
struct CbcCipher {
  const EVP_CIPHER* (*get)();
  std::size_t key_len;
};
inline constexpr CbcCipher kAes128Cbc{EVP_aes_128_cbc, KorvelSecurity::kAesTextKeyBytes};
inline constexpr CbcCipher kAes256Cbc{EVP_aes_256_cbc, KorvelSecurity::kAes256KeyBytes};

// What a decryption does with the last block: PKCS#7's padding checked and cut, or nothing,
// for a reader that checks the blocks itself (the token's, in constant time).
enum class CbcPadding { kPkcs7, kNone };

// One CBC pass through slot under key and the 16-byte iv, for every order of keys and IVs.
// Returns the bytes written to `out`, or -1.
// Encrypting writes 16 * (n / 16 + 1) bytes, n from 0 to INT_MAX - 16. Decrypting needs n to
// be a positive multiple of 16 and writes the plaintext, at most n - 1 bytes (all n without
// padding); bytes of `out` past the plaintext keep their values. On a refused padding or a
// failing OpenSSL call it wipes the n - 16 bytes before the last block and leaves
// out[n - 16, n) as it found it, so that no plaintext of a wrong key outlives the failed
// call. Encrypting leaves `out` untouched on failure, but for a failing last step of a long
// input, which leaves the whole blocks' ciphertext. out may be in itself; other overlap is
// not allowed.
// The library pads and checks the padding itself, and its passes take whole blocks through
// EVP_Cipher, which never holds one back, so the context never holds a plaintext block after
// a pass: what it keeps is the key schedule and
// the last ciphertext block. A pass refused before keying (a bad length) leaves the slot as
// it was; one refused by the padding check leaves it keyed, with the new chaining value (the
// context read the whole message); one whose OpenSSL call failed drops it.
// Both leave OpenSSL's error queue as they found it.
int cbc_encrypt(CipherSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out);
int cbc_decrypt(CipherSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                const unsigned char* iv, const unsigned char* in, int n, unsigned char* out,
                CbcPadding padding = CbcPadding::kPkcs7);

}  // namespace korvel

#endif
