// SPDX-License-Identifier: Apache-2.0
// CipherSession: the cipher and token functions on contexts that live as long as the session.
#include <KorvelSecurity.h>

#include "cipher/aes128_text.h"
#include "cipher/aes256_buffer.h"
#include "codes/qr_reader.h"
#include "codes/qr_token.h"
#include "common/ossl_handles.h"

namespace KorvelSecurity {

// The slots the shared cipher code fills on first use (cipher/cbc.h); freeing a context
// cleanses it, key schedule included. Hidden: the exported class's members are the only
// symbols of the session.
struct __attribute__((visibility("hidden"))) CipherSession::Impl {
  // The slots are allocated with the first call, so that making a session cannot fail.
  static Impl& of(Impl*& impl) { return impl != nullptr ? *impl : *(impl = new Impl()); }

  korvel::CipherCtx aes128;
  korvel::CipherCtx aes256;
};

CipherSession::CipherSession() noexcept : impl_(nullptr) {}

CipherSession::~CipherSession() { delete impl_; }

CipherSession::CipherSession(CipherSession&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
}

CipherSession& CipherSession::operator=(CipherSession&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

void CipherSession::Clear() noexcept {
  delete impl_;
  impl_ = nullptr;
}

std::string CipherSession::AesEncrypt(const unsigned char* pData, int iDataLen,
                                      const unsigned char* pKey) {
  return korvel::text_encrypt(Impl::of(impl_).aes128, pData, iDataLen, pKey);
}

int CipherSession::AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                              unsigned char* pOut, int* pOutLen) {
  return korvel::text_decrypt(Impl::of(impl_).aes128, pData, iDataLen, pKey, pOut, pOutLen);
}

int CipherSession::Aes256Encrypt(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pKey, const unsigned char* pIv,
                                 unsigned char* pOut) {
  return korvel::buffer_encrypt(Impl::of(impl_).aes256, pData, iDataLen, pKey, pIv, pOut);
}

int CipherSession::AES256Decrypt(const unsigned char* pData, int iDataLen,
                                 const unsigned char* pKey, const unsigned char* pIv,
                                 unsigned char* pOut) {
  return korvel::buffer_decrypt(Impl::of(impl_).aes256, pData, iDataLen, pKey, pIv, pOut);
}

std::string CipherSession::QRCodeEncrypt(std::string strKeyText, std::string strCode,
                                         std::string& strSalt) {
  return korvel::token_seal(Impl::of(impl_).aes256, strKeyText, strCode, strSalt);
}

std::string CipherSession::QRCodeDecrypt(std::string strKeyText, std::string strSalt,
                                         std::string strToken) {
  return korvel::read_token(Impl::of(impl_).aes256, strKeyText, strSalt, strToken);
}

}  // namespace KorvelSecurity
