// SPDX-License-Identifier: Apache-2.0
// A CBC context for one cipher and one direction that a caller keeps between passes, with the
// key it was last keyed with, so that a pass under that key again needs no re-key.
#ifndef KORVEL_CIPHER_CBC_SLOT_H
#define KORVEL_CIPHER_CBC_SLOT_H

#include <openssl/evp.h>

#include <cstddef>

#include "common/ossl_handles.h"

namespace korvel {

// Re-keying a context costs about twice a whole pass over a short message. CBC needs
// no re-key to take a new IV: a context that has made or read a message holds as chaining
// value its last ciphertext block c, and the next message under the same key and IV v
// encrypts with its first plaintext block xored with v ^ c, and decrypts with its first
// plaintext block corrected by v ^ c. Whether a pass's key is the held one is decided in
// constant time (same_words) against the copy below, which adds no exposure: the schedule
// beside it begins with the key itself. That decision is the one a pass's time shows.
//
// A slot that holds no key (holds_key false, a free function's) re-keys every pass and copies
// no key. After a pass that failed in OpenSSL the slot is empty, key and context; a pass
// refused before keying, or refused by the padding check, leaves it as it was (the latter
// with the new chaining value: the context read the whole message). The key, the chaining
// value and the schedule are wiped when the slot is re-keyed with another key or destroyed.
struct CbcSlot {
  explicit CbcSlot(bool holds = false) : holds_key(holds) {}
  ~CbcSlot() { forget(); }
  CbcSlot(const CbcSlot&) = delete;
  CbcSlot& operator=(const CbcSlot&) = delete;

  // Wipes the held key and chaining value; the context stays, to be re-keyed in full.
  void forget();

  CipherCtx ctx;
  const bool holds_key;
  bool keyed = false;     // ctx is keyed with key, and chain is its chaining value
  unsigned char key[32];  // the first EVP_CIPHER_get_key_length bytes are used
  unsigned char chain[16];
};

// A cipher as the slots take it: OpenSSL's getter, called only to make or re-key a context,
// and the key length the held copy compares.
struct CbcCipher {
  const EVP_CIPHER* (*get)();
  std::size_t key_len;
};
inline constexpr CbcCipher kAes128Cbc{EVP_aes_128_cbc, 16};
inline constexpr CbcCipher kAes256Cbc{EVP_aes_256_cbc, 32};

// cbc_encrypt and cbc_decrypt (cbc.h) through slot, with the results, bytes written, wipes
// and error-queue behaviour described there, for every order of keys and IVs.
int slot_encrypt(CbcSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                 const unsigned char* iv, const unsigned char* in, int n, unsigned char* out);
int slot_decrypt(CbcSlot& slot, const CbcCipher& cipher, const unsigned char* key,
                 const unsigned char* iv, const unsigned char* in, int n, unsigned char* out);

}  // namespace korvel

#endif
