// SPDX-License-Identifier: Apache-2.0
// CipherSession: the cipher, token and box functions on contexts that live as long as the
// session, and the box's nonces from a pool of its own.
#include <KorvelSecurity.h>

#include "cipher/aes128_text.h"
#include "cipher/aes256_buffer.h"
#include "cipher/cipher_slot.h"
#include "cipher/gcm.h"
#include "codes/qr_reader.h"
#include "codes/qr_token.h"
#include "common/pimpl.h"
#include "session/random_pool.h"

namespace KorvelSecurity {

// One slot per key length and direction (cipher/cipher_slot.h): each holds the key it was last
// keyed with, so that a server's usual call, under the key of the one before, skips the
// re-key. A context keyed to encrypt cannot decrypt, so the two directions of a key length
// do not share one. Freeing a slot wipes its key and cleanses its context's schedule. Hidden:
// the exported class's members are the only symbols of the session.
struct __attribute__((visibility("hidden"))) CipherSession::Impl {
  // The slots are allocated with the first call, so that making a session cannot fail.
  static Impl& of(Impl*& impl) { return impl != nullptr ? *impl : *(impl = new Impl()); }

  korvel::CipherSlot aes128_encrypt{true};
  korvel::CipherSlot aes128_decrypt{true};
  // The token functions share the AES-256 slots of their direction, re-keyed for each token.
  korvel::CipherSlot aes256_encrypt{true};
  korvel::CipherSlot aes256_decrypt{true};
  // The box's slots, one per direction, keep their key in the same way.
  korvel::CipherSlot gcm_seal{true};
  korvel::CipherSlot gcm_open{true};
  // The box's nonces, drawn from the kernel a page at a time, in memory a fork() gives the
  // child empty, so that a child never seals under a nonce its parent also drew.
  korvel::RandomPool nonces;
};

CipherSession::CipherSession() noexcept : impl_(nullptr) {}

CipherSession::~CipherSession() { delete impl_; }

CipherSession::CipherSession(CipherSession&& other) noexcept
    : impl_(korvel::take_impl(other.impl_)) {}

CipherSession& CipherSession::operator=(CipherSession&& other) noexcept {
  korvel::move_impl(impl_, other.impl_);
  return *this;
}

void CipherSession::Clear() noexcept {
  delete impl_;
  impl_ = nullptr;
}

std::string CipherSession::AesEncrypt(const unsigned char* pData, int iDataLen,
                                      const unsigned char* pKey) {
  return korvel::text_encrypt(Impl::of(impl_).aes128_encrypt, pData, iDataLen, pKey);
}

int CipherSession::AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                              unsigned char* pOut, int* pOutLen) {
  return korvel::text_decrypt(Impl::of(impl_).aes128_decrypt, pData, iDataLen, pKey, pOut, pOutLen);
}

int CipherSession::Aes256Encrypt(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pKey, const unsigned char* pIv,
                                 unsigned char* pOut) {
  return korvel::buffer_encrypt(Impl::of(impl_).aes256_encrypt, pData, iDataLen, pKey, pIv, pOut);
}

int CipherSession::AES256Decrypt(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pKey, const unsigned char* pIv,
                                 unsigned char* pOut) {
  return korvel::buffer_decrypt(Impl::of(impl_).aes256_decrypt, pData, iDataLen, pKey, pIv, pOut);
}

std::string CipherSession::QRCodeEncrypt(std::string strKeyText, std::string strCode,
                                         std::string& strSalt) {
  return korvel::seal_token(Impl::of(impl_).aes256_encrypt, strKeyText, strCode, strSalt);
}

std::string CipherSession::QRCodeDecrypt(std::string strKeyText, std::string strSalt,
                                         std::string strToken) {
  return korvel::read_token(Impl::of(impl_).aes256_decrypt, strKeyText, strSalt, strToken);
}

int CipherSession::Aes256GcmSeal(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pAad, int iAadLen, const unsigned char* pKey,
                                 unsigned char* pOut) {
  if (!korvel::gcm_seal_args_ok(pData, iDataLen, pAad, iAadLen, pKey, pOut)) return -1;
  Impl& impl = Impl::of(impl_);
  return korvel::gcm_seal(impl.gcm_seal, impl.nonces.draw(pOut, kGcmNonceBytes), pData, iDataLen,
                          pAad, iAadLen, pKey, pOut);
}

int CipherSession::Aes256GcmOpen(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pAad, int iAadLen, const unsigned char* pKey,
                                 unsigned char* pOut) {
  return korvel::gcm_open(Impl::of(impl_).gcm_open, pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

}  // namespace KorvelSecurity
