// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM sealed box (NIST SP 800-38D): a random 96-bit nonce, the ciphertext and a
// 128-bit tag over the associated data and the ciphertext.
#include "cipher/gcm.h"

#include <KorvelSecurity.h>

#include <climits>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "common/args.h"
#include "common/constant_time.h"
#include "common/error_queue.h"
#include "common/random_bytes.h"
#include "common/random_pool.h"

namespace korvel {
namespace {

// The tag as an OpenSSL parameter, which OpenSSL writes through the pointer (sealing) or
// reads from it (opening).
struct TagParam {
  explicit TagParam(unsigned char* tag)
      : params{OSSL_PARAM_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kGcmTagSize),
               OSSL_PARAM_END} {}
  OSSL_PARAM params[2];
};

// The slot's context ready for one box under key and nonce, given params (the tag to expect,
// when opening) in the same call, or null (the slot is then empty). Under the key the slot
// remembers, only the nonce is set: that keeps the key schedule and restarts the GHASH and
// counter state, as a new key would. The two keys are compared in constant time; what the
// comparison tells is only whether the key repeats.
EVP_CIPHER_CTX* gcm_context(GcmSlot& slot, const unsigned char* key, const unsigned char* nonce,
                            int encrypt, const OSSL_PARAM* params) {
  const bool same_key = slot.keyed && same_words(slot.key, key, kGcmKeySize);
  // A context that holds the cipher already is given none: naming it again would bind it
  // afresh, which takes OpenSSL's locks and drops the key schedule.
  const EVP_CIPHER* cipher = slot.ctx ? nullptr : EVP_aes_256_gcm();
  if (!slot.ctx) slot.ctx.reset(EVP_CIPHER_CTX_new());
  if (slot.ctx && EVP_CipherInit_ex2(slot.ctx.get(), cipher, same_key ? nullptr : key, nonce,
                                     encrypt, params) == 1) {
    if (slot.keep_key && !same_key) {
      std::memcpy(slot.key, key, kGcmKeySize);
      slot.keyed = true;
    }
    return slot.ctx.get();
  }
  slot.clear();
  return nullptr;
}

bool args_ok(const unsigned char* data, int len, const unsigned char* aad, int aad_len,
             const unsigned char* key) {
  return bytes_ok(data, len) && bytes_ok(aad, aad_len) && key != nullptr;
}

}  // namespace

int gcm_seal(GcmSlot& slot, const unsigned char* nonce, const unsigned char* in, int n,
             const unsigned char* aad, int aad_len, const unsigned char* key, unsigned char* out) {
  ErrorQueueGuard error_queue;
  EVP_CIPHER_CTX* ctx = gcm_context(slot, key, nonce, 1, nullptr);
  if (ctx != nullptr && nonce != out) std::memcpy(out, nonce, kGcmNonceSize);
  // GCM is a counter mode: an update writes exactly as many bytes as it reads, and the final
  // step writes none (only the tag is computed), so the lengths it reports are not needed.
  unsigned char* cipher = out + kGcmNonceSize;
  int len = 0;
  const bool ok = ctx != nullptr &&
                  (aad_len == 0 || EVP_EncryptUpdate(ctx, nullptr, &len, aad, aad_len) == 1) &&
                  (n == 0 || EVP_EncryptUpdate(ctx, cipher, &len, in, n) == 1) &&
                  EVP_EncryptFinal_ex(ctx, cipher + n, &len) == 1 &&
                  EVP_CIPHER_CTX_get_params(ctx, TagParam(cipher + n).params) == 1;
  if (ok) {
    error_queue.calls_succeeded();
    return n + kGcmOverhead;
  }
  slot.clear();
  OPENSSL_cleanse(out, static_cast<std::size_t>(n) + kGcmOverhead);
  return -1;
}

int gcm_seal_fresh(GcmSlot& slot, RandomPool* nonces, const unsigned char* pData, int iDataLen,
                   const unsigned char* pAad, int iAadLen, const unsigned char* pKey,
                   unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pAad, iAadLen, pKey) || pOut == nullptr ||
      iDataLen > INT_MAX - kGcmOverhead)
    return -1;
  // The nonce is written first, over whatever of the input lies there: an overlap would seal
  // other bytes than the caller's, so it is refused before anything is written.
  const std::size_t box = static_cast<std::size_t>(iDataLen) + kGcmOverhead;
  if (overlap(pOut, box, pData, static_cast<std::size_t>(iDataLen)) ||
      overlap(pOut, box, pAad, static_cast<std::size_t>(iAadLen)))
    return -1;
  // Drawn straight into the box, which is wiped if the draw fails part-way.
  if (!(nonces != nullptr ? nonces->draw(pOut, kGcmNonceSize)
                          : random_bytes(pOut, kGcmNonceSize))) {
    OPENSSL_cleanse(pOut, kGcmNonceSize);
    return -1;
  }
  return gcm_seal(slot, pOut, pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

// The plaintext is decrypted into pOut while the tag is computed, and wiped there if the tag
// does not match: no byte of it is returned from a box that fails its check.
int gcm_open(GcmSlot& slot, const unsigned char* pData, int iDataLen, const unsigned char* pAad,
             int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pAad, iAadLen, pKey) || iDataLen < kGcmOverhead) return -1;
  const int n = iDataLen - kGcmOverhead;
  if (pOut == nullptr && n > 0) return -1;
  ErrorQueueGuard error_queue;
  // The tag is copied: OpenSSL's parameter takes a pointer it may write through.
  unsigned char tag[kGcmTagSize];
  std::memcpy(tag, pData + kGcmNonceSize + n, kGcmTagSize);
  unsigned char none = 0;  // somewhere to write the empty plaintext's last step
  unsigned char* out = n > 0 ? pOut : &none;
  // The tag to expect goes in with the nonce, which spares a call.
  EVP_CIPHER_CTX* ctx = gcm_context(slot, pKey, pData, 0, TagParam(tag).params);
  int len = 0;  // as in gcm_seal, the lengths are the input's
  const bool ok =
      ctx != nullptr &&
      (iAadLen == 0 || EVP_DecryptUpdate(ctx, nullptr, &len, pAad, iAadLen) == 1) &&
      (n == 0 || EVP_DecryptUpdate(ctx, out, &len, pData + kGcmNonceSize, n) == 1) &&
      EVP_DecryptFinal_ex(ctx, out + n, &len) == 1;
  if (ok) {
    error_queue.calls_succeeded();
    return n;
  }
  // A wrong tag is the expected refusal and leaves the context sound; any refusal drops it
  // all the same, so that no state of a failed call outlives it.
  slot.clear();
  if (n > 0) OPENSSL_cleanse(pOut, static_cast<std::size_t>(n));
  return -1;
}

}  // namespace korvel

namespace KorvelSecurity {

int Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  korvel::GcmSlot slot;
  return korvel::gcm_seal_fresh(slot, nullptr, pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  korvel::GcmSlot slot;
  return korvel::gcm_open(slot, pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

}  // namespace KorvelSecurity
