#include "cipher/cbc.h"

#include <climits>

#include <openssl/crypto.h>

#include "common/args.h"
#include "common/error_queue.h"
#include "common/ossl_handles.h"

namespace korvel {
namespace {

CipherCtx make_ctx(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                   int encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt) != 1) ctx.reset();
  return ctx;
}

}  // namespace

int cbc_encrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int n, unsigned char* out) {
  // The result must itself fit in an int.
  if (n < 0 || n > INT_MAX - 16) return -1;
  const ErrorQueueGuard error_queue;
  CipherCtx ctx = make_ctx(cipher, key, iv, 1);
  if (!ctx) return -1;

  int len = 0;
  if (EVP_EncryptUpdate(ctx.get(), out, &len, nonnull(in), n) != 1) return -1;
  int total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), out + total, &len) != 1) return -1;
  return total + len;
}

int cbc_decrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int n, unsigned char* out) {
  if (n <= 0 || n % 16 != 0) return -1;
  const ErrorQueueGuard error_queue;  // a wrong key pushes "bad decrypt"
  CipherCtx ctx = make_ctx(cipher, key, iv, 0);
  if (!ctx) return -1;

  // The update holds back the last block and writes the others; only the finalisation's
  // padding check tells whether they are the plaintext or the noise of a wrong key.
  int len = 0;
  if (EVP_DecryptUpdate(ctx.get(), out, &len, in, n) != 1) {
    OPENSSL_cleanse(out, static_cast<std::size_t>(n - 16));
    return -1;
  }
  int total = len;
  if (EVP_DecryptFinal_ex(ctx.get(), out + total, &len) != 1) {
    OPENSSL_cleanse(out, static_cast<std::size_t>(total));
    return -1;
  }
  return total + len;
}

}  // namespace korvel
