// SPDX-License-Identifier: Apache-2.0
// DigestStream: the digests and HMAC-SHA256 (RFC 2104) over input given in pieces.
#include <KorvelSecurity.h>

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

#include "common/hex.h"
#include "common/pimpl.h"
#include "common/wipe.h"
#include "digest/hashes.h"
#include "digest/hex_matches.h"

namespace KorvelSecurity {

// Hidden: the exported class's members are the only symbols of the stream.
struct __attribute__((visibility("hidden"))) DigestStream::Impl {
  // The MAC's passes hash its key and a message that may be secret.
  Impl(korvel::HashKind kind, bool mac) : hash(kind, mac), hmac(mac) {}
  ~Impl() { OPENSSL_cleanse(key_block, sizeof key_block); }

  // The digest of the input since the start into out (32 bytes of room); the next use
  // starts again. Returns the digest's size, or 0 when a step or an argument failed; out is
  // then wiped.
  std::size_t finish(unsigned char* out) {
    bool ok = hmac ? finish_hmac(out) : hash.finish(out);
    ok = ok && !bad_input;
    bad_input = false;
    if (!ok) OPENSSL_cleanse(out, korvel::kSha256Size);
    return ok ? korvel::hash_size(hash.kind()) : 0;
  }

  void update(const void* p, std::size_t n) {
    if (hmac && !inner_started) start_pass(0x36);
    hash.update(p, n);
  }

  // HMAC's inner hash starts with the key block xor 0x36, the outer one with it xor 0x5c.
  void start_pass(unsigned char pad_byte) {
    korvel::SecretArray<korvel::kSha256BlockSize> pad;
    for (std::size_t i = 0; i < pad.size(); ++i)
      pad[i] = static_cast<unsigned char>(key_block[i] ^ pad_byte);
    hash.update(pad.data(), pad.size());
    inner_started = pad_byte == 0x36;
  }

  bool finish_hmac(unsigned char* mac) {
    if (!inner_started) start_pass(0x36);
    korvel::SecretArray<korvel::kSha256Size> inner;
    bool ok = hash.finish(inner.data()) && key_ok;
    if (ok) {
      start_pass(0x5c);
      hash.update(inner.data(), inner.size());
      ok = hash.finish(mac);
    }
    inner_started = false;
    return ok;
  }

  korvel::HashStream hash;
  bool hmac;
  bool key_ok = true;      // false when a key longer than a block could not be hashed
  bool bad_input = false;  // a null pointer with bytes to read, since the last finish
  bool inner_started = false;
  // The HMAC key padded with zeros to a block, after hashing it when it is longer than one.
  unsigned char key_block[korvel::kSha256BlockSize] = {};
};

DigestStream::DigestStream(Impl* impl) noexcept : impl_(impl) {}

DigestStream DigestStream::Md5() {
  return DigestStream(std::make_unique<Impl>(korvel::HashKind::md5, false).release());
}
DigestStream DigestStream::Sha1() {
  return DigestStream(std::make_unique<Impl>(korvel::HashKind::sha1, false).release());
}
DigestStream DigestStream::Sha256() {
  return DigestStream(std::make_unique<Impl>(korvel::HashKind::sha256, false).release());
}

DigestStream DigestStream::HmacSHA256(std::string strKey) {
  const korvel::Wipe wipe_key(strKey);
  std::unique_ptr<Impl> impl = std::make_unique<Impl>(korvel::HashKind::sha256, true);
  if (strKey.size() > sizeof impl->key_block)
    impl->key_ok = korvel::sha256_secret(strKey.data(), strKey.size(), impl->key_block);
  else if (!strKey.empty())
    std::memcpy(impl->key_block, strKey.data(), strKey.size());
  return DigestStream(impl.release());
}

DigestStream::~DigestStream() { delete impl_; }

DigestStream::DigestStream(DigestStream&& other) noexcept : impl_(korvel::take_impl(other.impl_)) {}

DigestStream& DigestStream::operator=(DigestStream&& other) noexcept {
  korvel::move_impl(impl_, other.impl_);
  return *this;
}

void DigestStream::Update(const void* pData, std::size_t iDataLen) {
  if (impl_ == nullptr) return;
  if (pData == nullptr && iDataLen != 0)
    impl_->bad_input = true;
  else
    impl_->update(pData, iDataLen);
}

std::string DigestStream::Final() {
  if (impl_ == nullptr) return std::string();
  korvel::SecretArray<korvel::kSha256Size> digest;
  const std::size_t n = impl_->finish(digest.data());
  if (n == 0) return std::string();
  return impl_->hash.kind() == korvel::HashKind::sha256 ? korvel::hex_lower(digest.data(), n)
                                                        : korvel::hex_upper(digest.data(), n);
}

bool DigestStream::Verify(std::string strHex) {
  if (impl_ == nullptr) return false;
  korvel::SecretArray<korvel::kSha256Size> digest;
  const std::size_t n = impl_->finish(digest.data());
  return n != 0 && korvel::hex_matches(digest.data(), n, strHex);
}

}  // namespace KorvelSecurity
