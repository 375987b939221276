#ifndef KORVEL_CIPHER_CBC_H
#define KORVEL_CIPHER_CBC_H

#include <openssl/evp.h>

namespace korvel {

// One CBC pass with PKCS#7 padding: a fresh context, a single update over all n bytes of
// `in`, the finalisation. Returns the bytes written to `out`, or -1.
// Encrypting writes 16 * (n / 16 + 1) bytes. Decrypting needs n to be a positive multiple of
// 16, writes at most n bytes, and on failure wipes what it wrote, so that no plaintext of a
// wrong key outlives the failed call. out may be in itself; other overlap is not allowed.
// Both leave OpenSSL's error queue as they found it.
int cbc_encrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int n, unsigned char* out);
int cbc_decrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int n, unsigned char* out);

}  // namespace korvel

#endif
