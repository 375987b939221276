// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM sealed box (NIST SP 800-38D): a random 96-bit nonce, the ciphertext and a
// 128-bit tag over the associated data and the ciphertext.
#include "cipher/gcm.h"

#include <KorvelSecurity.h>

#include <cstring>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "common/args.h"
#include "common/error_queue.h"
#include "common/random_bytes.h"

namespace korvel {
namespace {

constexpr int kGcmTagSize = static_cast<int>(KorvelSecurity::kGcmTagBytes);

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
// holds (same_key, which the caller asked the slot first, to know whether the box needs an
// error-queue mark), only the nonce is set: that keeps the key schedule and restarts the
// GHASH and counter state, as a new key would. The two keys are compared in constant time;
// what the comparison tells is only whether the key repeats.
EVP_CIPHER_CTX* gcm_context(CipherSlot& slot, bool same_key, const unsigned char* key,
                            const unsigned char* nonce, int encrypt, const OSSL_PARAM* params) {
  // A context that holds the cipher already is given none: naming it again would bind it
  // afresh, which takes OpenSSL's locks and drops the key schedule.
  const EVP_CIPHER* cipher = slot.ctx ? nullptr : EVP_aes_256_gcm();
  if (!slot.ctx) slot.ctx.reset(EVP_CIPHER_CTX_new());
  if (slot.ctx && EVP_CipherInit_ex2(slot.ctx.get(), cipher, same_key ? nullptr : key, nonce,
                                     encrypt, params) == 1) {
    if (!same_key) slot.keyed_with(key, KorvelSecurity::kGcmKeyBytes);
    return slot.ctx.get();
  }
  slot.drop();
  return nullptr;
}

bool args_ok(const unsigned char* data, int len, const unsigned char* aad, int aad_len,
             const unsigned char* key) {
  return bytes_ok(data, len) && bytes_ok(aad, aad_len) && key != nullptr;
}

}  // namespace

bool gcm_seal_args_ok(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                      int iAadLen, const unsigned char* pKey, const unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pAad, iAadLen, pKey) || pOut == nullptr ||
      static_cast<std::size_t>(iDataLen) > KorvelSecurity::kGcmMaxPlaintextBytes)
    return false;
  // The nonce is written first, over whatever of the input lies there: an overlap would seal
  // other bytes than the caller's, so it is refused before anything is written.
  const std::size_t box = static_cast<std::size_t>(iDataLen) + kGcmOverhead;
  return !overlap(pOut, box, pData, static_cast<std::size_t>(iDataLen)) &&
         !overlap(pOut, box, pAad, static_cast<std::size_t>(iAadLen));
}

int gcm_seal(CipherSlot& slot, bool drawn, const unsigned char* in, int n, const unsigned char* aad,
             int aad_len, const unsigned char* key, unsigned char* out) {
  // A draw that failed part-way may have left some of the nonce in the box.
  if (!drawn) {
    OPENSSL_cleanse(out, kGcmNonceSize);
    return -1;
  }
  // Under the held key of a default-provider context no step can fail (cipher/cipher_slot.h):
  // the lengths are checked, the nonce is 12 bytes and the tag is asked for after the final.
  const bool held = slot.holds(key, KorvelSecurity::kGcmKeyBytes);
  ErrorQueueGuard error_queue(!held || slot.pass_may_fail);
  // The nonce is read before anything is written over it.
  EVP_CIPHER_CTX* ctx = gcm_context(slot, held, key, out, 1, nullptr);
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
  slot.drop();
  OPENSSL_cleanse(out, static_cast<std::size_t>(n) + kGcmOverhead);
  return -1;
}

// The plaintext is decrypted into pOut while the tag is computed, and wiped there if the tag
// does not match: no byte of it is returned from a box that fails its check.
int gcm_open(CipherSlot& slot, const unsigned char* pData, int iDataLen, const unsigned char* pAad,
             int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pAad, iAadLen, pKey) || iDataLen < kGcmOverhead) return -1;
  const int n = iDataLen - kGcmOverhead;
  if (pOut == nullptr && n > 0) return -1;
  // As in gcm_seal; a tag that does not match fails the final step without an error entry.
  const bool held = slot.holds(pKey, KorvelSecurity::kGcmKeyBytes);
  ErrorQueueGuard error_queue(!held || slot.pass_may_fail);
  // The tag is copied: OpenSSL's parameter takes a pointer it may write through.
  unsigned char tag[kGcmTagSize];
  std::memcpy(tag, pData + kGcmNonceSize + n, kGcmTagSize);
  unsigned char none = 0;  // somewhere to write the empty plaintext's last step
  unsigned char* out = n > 0 ? pOut : &none;
  // The tag to expect goes in with the nonce, which spares a call.
  EVP_CIPHER_CTX* ctx = gcm_context(slot, held, pKey, pData, 0, TagParam(tag).params);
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
  slot.drop();
  if (n > 0) OPENSSL_cleanse(pOut, static_cast<std::size_t>(n));
  return -1;
}

}  // namespace korvel

namespace KorvelSecurity {

int Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  if (!korvel::gcm_seal_args_ok(pData, iDataLen, pAad, iAadLen, pKey, pOut)) return -1;
  korvel::CipherSlot slot;
  return korvel::gcm_seal(slot, korvel::random_bytes(pOut, KorvelSecurity::kGcmNonceBytes), pData,
                          iDataLen, pAad, iAadLen, pKey, pOut);
}

int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  korvel::CipherSlot slot;
  return korvel::gcm_open(slot, pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

}  // namespace KorvelSecurity
