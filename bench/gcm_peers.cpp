// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM peers of bench/gcm_bench.cpp.
//   openssl-fresh   a new EVP context per box, bound to the cipher and keyed (what a free
//                   function does);
//   openssl-rekey   one kept context, re-keyed and given the nonce per box;
//   openssl-nonce   one kept context keyed once, given only the nonce per box (the floor);
//   sodium          crypto_aead_aes256gcm_encrypt/decrypt, which expand the key each call;
//   sodium-beforenm the same with the key expanded once (crypto_aead_aes256gcm_beforenm);
//   sodium-drawn    sodium-beforenm drawing each seal's nonce with randombytes_buf, as a
//                   caller must where nonces are random (what the library's seal does);
//   cryptopp-rekey  GCM<AES> kept, SetKeyWithIV per box;
//   cryptopp-keyed  GCM<AES> keyed once, Resynchronize per box;
//   botan-rekey     AEAD_Mode "AES-256/GCM" kept, set_key and start per box;
//   botan-keyed     the same keyed once, start per box.
#include "gcm_peers.h"

#include <botan/aead.h>
#include <crypto++/aes.h>
#include <crypto++/gcm.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>

namespace gcm_peers {
namespace {

// Seals and opens AES-256-GCM boxes through four libraries behind one interface, so that variants
// of one library differ only in the keying or nonce work repeated per box. make() builds a peer
// that copies the key and, in the kept shapes, prepares cipher objects; seal() and open() then
// find each field from the two sizes below. With 16 bytes of plaintext, the ciphertext starts at
// byte 12 and the tag at byte 28 of a 44-byte box. Several peers change their own contexts or
// buffer on each call without locking, so an instance should stay on one thread.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

class OpenSsl : public Peer {
 public:
  enum class Shape { kFresh, kRekey, kNonce };
  OpenSsl(const unsigned char* key, Shape shape) : shape_(shape) {
    std::memcpy(key_, key, sizeof key_);
    // kFresh leaves both pointers null, which EVP_CIPHER_CTX_free accepts in the destructor.
    if (shape_ != Shape::kFresh) {
      enc_ = EVP_CIPHER_CTX_new();
      dec_ = EVP_CIPHER_CTX_new();
      // Binding the cipher and key without a nonce lets context() later pass a null cipher and,
      // for kNonce, a null key.
      EVP_EncryptInit_ex(enc_, EVP_aes_256_gcm(), nullptr, key_, nullptr);
      EVP_DecryptInit_ex(dec_, EVP_aes_256_gcm(), nullptr, key_, nullptr);
    }
  }
  ~OpenSsl() override {
    EVP_CIPHER_CTX_free(enc_);
    EVP_CIPHER_CTX_free(dec_);
  }

  bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t n,
            const unsigned char* aad, std::size_t aad_len, unsigned char* out) override {
    EVP_CIPHER_CTX* ctx = context(enc_, nonce, 1);
    int len = 0;
    std::memcpy(out, nonce, kNonce);
    // The chain stops at the first failure, a null context included. Associated data must go in
    // before the plaintext, and the tag can be read only after the final call, which writes no
    // bytes in GCM and so leaves the tag's place free.
    const bool ok =
        ctx != nullptr &&
        (aad_len == 0 || EVP_EncryptUpdate(ctx, nullptr, &len, aad, static_cast<int>(aad_len))) &&
        EVP_EncryptUpdate(ctx, out + kNonce, &len, in, static_cast<int>(n)) &&
        EVP_EncryptFinal_ex(ctx, out + kNonce + n, &len) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTag, out + kNonce + n);
    done(ctx);
    return ok;
  }

  bool open(const unsigned char* box, std::size_t len, const unsigned char* aad,
            std::size_t aad_len, unsigned char* out) override {
    // len must be at least 28, or this unsigned subtraction wraps; a 44-byte box gives 16.
    const std::size_t n = len - kNonce - kTag;
    EVP_CIPHER_CTX* ctx = context(dec_, box, 0);
    unsigned char tag[kTag];
    // The control call takes a non-const pointer, so the tag is copied out of the const box.
    std::memcpy(tag, box + kNonce + n, kTag);
    int l = 0;
    // The expected tag must be set before the final call, which compares it. Plaintext is already
    // in out by then, so out must not be used when this returns false.
    const bool ok =
        ctx != nullptr &&
        (aad_len == 0 || EVP_DecryptUpdate(ctx, nullptr, &l, aad, static_cast<int>(aad_len))) &&
        EVP_DecryptUpdate(ctx, out, &l, box + kNonce, static_cast<int>(n)) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTag, tag) &&
        EVP_DecryptFinal_ex(ctx, out + n, &l) == 1;
    done(ctx);
    return ok;
  }

 private:
  // Returns a context ready for one box, or null if initialisation fails; enc is 1 to seal and 0
  // to open. A fresh context belongs to the caller until done(), while a kept one still belongs to
  // the object.
  EVP_CIPHER_CTX* context(EVP_CIPHER_CTX* kept, const unsigned char* nonce, int enc) {
    if (shape_ == Shape::kFresh) {
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_, nonce, enc) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
      }
      return ctx;
    }
    // A null key makes OpenSSL keep the key schedule already in the context, so kNonce pays only
    // for the new nonce.
    const unsigned char* key = shape_ == Shape::kRekey ? key_ : nullptr;
    return EVP_CipherInit_ex(kept, nullptr, nullptr, key, nonce, enc) == 1 ? kept : nullptr;
  }
  void done(EVP_CIPHER_CTX* ctx) {
    if (shape_ == Shape::kFresh) EVP_CIPHER_CTX_free(ctx);
  }

  Shape shape_;
  unsigned char key_[32];
  EVP_CIPHER_CTX* enc_ = nullptr;
  EVP_CIPHER_CTX* dec_ = nullptr;
};

class Sodium : public Peer {
 public:
  Sodium(const unsigned char* key, bool precomputed, bool drawn)
      : precomputed_(precomputed), drawn_(drawn) {
    std::memcpy(key_, key, sizeof key_);
    // state_ is filled only here, so the calls that read it must stay behind precomputed_.
    if (precomputed_) crypto_aead_aes256gcm_beforenm(&state_, key_);
  }
  bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t n,
            const unsigned char* aad, std::size_t aad_len, unsigned char* out) override {
    // A drawn nonce goes straight into the head of the box and the caller's nonce is ignored;
    // pointing nonce at out makes the encryption use the bytes just stored.
    if (drawn_) {
      randombytes_buf(out, kNonce);
      nonce = out;
    } else {
      std::memcpy(out, nonce, kNonce);
    }
    unsigned long long len = 0;
    // libsodium appends the tag to the ciphertext itself, so 16 bytes of input fill 32 bytes after
    // the nonce.
    return (precomputed_ ? crypto_aead_aes256gcm_encrypt_afternm(out + kNonce, &len, in, n, aad,
                                                                 aad_len, nullptr, nonce, &state_)
                         : crypto_aead_aes256gcm_encrypt(out + kNonce, &len, in, n, aad, aad_len,
                                                         nullptr, nonce, key_)) == 0;
  }
  bool open(const unsigned char* box, std::size_t len, const unsigned char* aad,
            std::size_t aad_len, unsigned char* out) override {
    unsigned long long n = 0;
    // The length passed covers ciphertext and tag together, 32 for a 44-byte box; a nonzero return
    // means that verification failed.
    return (precomputed_
                ? crypto_aead_aes256gcm_decrypt_afternm(out, &n, nullptr, box + kNonce,
                                                        len - kNonce, aad, aad_len, box, &state_)
                : crypto_aead_aes256gcm_decrypt(out, &n, nullptr, box + kNonce, len - kNonce,
                                                aad, aad_len, box, key_)) == 0;
  }

 private:
  bool precomputed_;
  bool drawn_;
  unsigned char key_[32];
  crypto_aead_aes256gcm_state state_;
};

class CryptoPp : public Peer {
 public:
  CryptoPp(const unsigned char* key, bool keyed_once) : keyed_once_(keyed_once) {
    std::memcpy(key_, key, sizeof key_);
    // SetKeyWithIV needs a nonce, so zeros fill the place until seal() or open() sets the real
    // one.
    const unsigned char zero[kNonce] = {};
    enc_.SetKeyWithIV(key_, sizeof key_, zero, kNonce);
    dec_.SetKeyWithIV(key_, sizeof key_, zero, kNonce);
  }
  bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t n,
            const unsigned char* aad, std::size_t aad_len, unsigned char* out) override {
    if (keyed_once_)
      enc_.Resynchronize(nonce, kNonce);
    else
      enc_.SetKeyWithIV(key_, sizeof key_, nonce, kNonce);
    std::memcpy(out, nonce, kNonce);
    enc_.EncryptAndAuthenticate(out + kNonce, out + kNonce + n, kTag, nonce, kNonce, aad, aad_len,
                                in, n);
    // Crypto++ reports errors by throwing, so reaching this line means success.
    return true;
  }
  bool open(const unsigned char* box, std::size_t len, const unsigned char* aad,
            std::size_t aad_len, unsigned char* out) override {
    const std::size_t n = len - kNonce - kTag;
    if (keyed_once_)
      dec_.Resynchronize(box, kNonce);
    else
      dec_.SetKeyWithIV(key_, sizeof key_, box, kNonce);
    // A wrong tag gives false here, not an exception.
    return dec_.DecryptAndVerify(out, box + kNonce + n, kTag, box, kNonce, aad, aad_len,
                                 box + kNonce, n);
  }

 private:
  bool keyed_once_;
  unsigned char key_[32];
  CryptoPP::GCM<CryptoPP::AES>::Encryption enc_;
  CryptoPP::GCM<CryptoPP::AES>::Decryption dec_;
};

// Botan's modes work in place on a buffer of their own; its secure_vector is kept between
// boxes so that only the copy in is paid, not an allocation.
class Botan2 : public Peer {
 public:
  Botan2(const unsigned char* key, bool keyed_once)
      : keyed_once_(keyed_once),
        enc_(Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION)),
        dec_(Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION)) {
    std::memcpy(key_, key, sizeof key_);
    enc_->set_key(key_, sizeof key_);
    dec_->set_key(key_, sizeof key_);
  }
  bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t n,
            const unsigned char* aad, std::size_t aad_len, unsigned char* out) override {
    // The key comes first because the associated data is hashed under it, and start() then begins
    // the message with both in place.
    if (!keyed_once_) enc_->set_key(key_, sizeof key_);
    enc_->set_associated_data(aad, aad_len);
    enc_->start(nonce, kNonce);
    buffer_.assign(in, in + n);
    // finish() encrypts in place and appends the tag, growing the buffer from n to n + 16 bytes,
    // which the second copy below relies on.
    enc_->finish(buffer_);
    std::memcpy(out, nonce, kNonce);
    std::memcpy(out + kNonce, buffer_.data(), buffer_.size());
    return true;
  }
  bool open(const unsigned char* box, std::size_t len, const unsigned char* aad,
            std::size_t aad_len, unsigned char* out) override {
    if (!keyed_once_) dec_->set_key(key_, sizeof key_);
    dec_->set_associated_data(aad, aad_len);
    dec_->start(box, kNonce);
    buffer_.assign(box + kNonce, box + len);
    // Only a wrong tag becomes false; other Botan exceptions reach the caller. The copy to out
    // comes after this block, so a rejected box leaves out untouched.
    try {
      dec_->finish(buffer_);
    } catch (const Botan::Invalid_Authentication_Tag&) {
      return false;
    }
    std::memcpy(out, buffer_.data(), buffer_.size());
    return true;
  }

 private:
  bool keyed_once_;
  unsigned char key_[32];
  std::unique_ptr<Botan::AEAD_Mode> enc_, dec_;
  Botan::secure_vector<uint8_t> buffer_;
};

}  // namespace

// Each name here needs a matching branch in make(), since a null peer is taken to mean that the
// machine cannot run it.
std::vector<std::string> names() {
  return {"openssl-fresh", "openssl-rekey", "openssl-nonce", "sodium", "sodium-beforenm",
          "sodium-drawn", "cryptopp-rekey", "cryptopp-keyed", "botan-rekey", "botan-keyed"};
}

std::unique_ptr<Peer> make(const std::string& name, const unsigned char* key) {
  if (name == "openssl-fresh") return std::make_unique<OpenSsl>(key, OpenSsl::Shape::kFresh);
  if (name == "openssl-rekey") return std::make_unique<OpenSsl>(key, OpenSsl::Shape::kRekey);
  if (name == "openssl-nonce") return std::make_unique<OpenSsl>(key, OpenSsl::Shape::kNonce);
  if (name.rfind("sodium", 0) == 0) {
    // sodium_init() returns 1 when already initialised, so only a negative result is a failure. It
    // must run before the availability test, which relies on the processor features it detects.
    if (sodium_init() < 0 || !crypto_aead_aes256gcm_is_available()) return nullptr;
    // "sodium" gives false, false; "sodium-beforenm" true, false; "sodium-drawn" true, true.
    return std::make_unique<Sodium>(key, name != "sodium", name == "sodium-drawn");
  }
  if (name == "cryptopp-rekey") return std::make_unique<CryptoPp>(key, false);
  if (name == "cryptopp-keyed") return std::make_unique<CryptoPp>(key, true);
  if (name == "botan-rekey") return std::make_unique<Botan2>(key, false);
  if (name == "botan-keyed") return std::make_unique<Botan2>(key, true);
  return nullptr;
}

}  // namespace gcm_peers
