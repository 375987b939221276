// SPDX-License-Identifier: Apache-2.0
// Shared by the fuzz targets: property checks that abort (so libFuzzer keeps the input), a
// reader that cuts the fuzzer's bytes into fields, exactly sized heap blocks (so AddressSanitizer
// sees a write or read one byte past a documented size), and OpenSSL's own CBC, GCM and
// Base64, with the hex of test_support.h, against which the library's results are compared.
#ifndef KORVEL_FUZZ_SUPPORT_H
#define KORVEL_FUZZ_SUPPORT_H

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "test_support.h"

// A violated property aborts: libFuzzer reports it as a crash and writes the input out.
#define FUZZ_CHECK(cond)                                       \
  do {                                                         \
    if (!(cond)) korvel_fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

namespace korvel_fuzz {

// Inputs past this size are skipped: lengths cross the interface as int.
constexpr size_t kMaxInput = 1 << 20;

using korvel_test::bytes_of;
using korvel_test::kFixedIv;

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property violated: %s (%s:%d)\n", what, file, line);
  std::abort();
}

// Fields off the front of the input; past its end a byte reads as 0 and a string as short.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::string bytes(size_t count) {
    count = std::min(count, n_);
    std::string s(reinterpret_cast<const char*>(p_), count);
    p_ += count;
    n_ -= count;
    return s;
  }
  std::string rest() { return bytes(n_); }
  size_t left() const { return n_; }
  // Exactly count bytes: what the input has, then zeros.
  std::string padded(size_t count) {
    std::string s = bytes(count);
    s.resize(count, '\0');
    return s;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// A heap block of exactly the given size. A block of size 0 is still its own allocation, so
// any byte written to it is an overrun that AddressSanitizer reports.
class Block {
 public:
  Block(size_t size, unsigned char fill) : size_(size), p_(new unsigned char[size]) {
    std::memset(p_.get(), fill, size);
  }
  explicit Block(const std::string& bytes) : Block(bytes.size(), 0) {
    std::memcpy(p_.get(), bytes.data(), bytes.size());
  }
  unsigned char* data() { return p_.get(); }
  const unsigned char* data() const { return p_.get(); }
  size_t size() const { return size_; }
  int len() const { return static_cast<int>(size_); }
  std::string str(size_t count) const {
    return std::string(reinterpret_cast<const char*>(p_.get()), count);
  }
  const char* chars() const { return reinterpret_cast<const char*>(p_.get()); }

 private:
  size_t size_;
  std::unique_ptr<unsigned char[]> p_;
};

// A failed decryption leaves no plaintext: every byte is as the caller left it, or wiped.
inline bool holds_no_plaintext(const Block& out, unsigned char fill) {
  for (size_t i = 0; i < out.size(); ++i)
    if (out.data()[i] != fill && out.data()[i] != 0) return false;
  return true;
}

inline std::string Hex(const unsigned char* p, size_t n, bool upper) {
  return korvel_test::to_hex(p, n, upper ? korvel_test::kHexUpper : korvel_test::kHexLower);
}

// RFC 4648 Base64 of the bytes, by OpenSSL's block encoder.
inline std::string openssl_base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes_of(bytes),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// CBC with PKCS#7 padding straight through OpenSSL. Returns false when OpenSSL refuses
// (a decryption whose length or padding is wrong).
inline bool openssl_cbc(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key,
                        const unsigned char* iv, const std::string& in, std::string* out) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!ctx) std::abort();
  std::string buf(in.size() + 32, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&buf[0]);
  int n1 = 0;
  int n2 = 0;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) std::abort();
  if (EVP_CipherUpdate(ctx.get(), o, &n1, bytes_of(in), static_cast<int>(in.size())) != 1)
    return false;
  if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) return false;
  buf.resize(static_cast<size_t>(n1 + n2));
  *out = buf;
  return true;
}

// OpenSSL's verdict on a box (nonce, ciphertext, 16-byte tag) of AES-256-GCM under key and aad:
// the plaintext, or false.
inline bool openssl_gcm_open(const std::string& key, const std::string& aad, const std::string& box,
                             std::string* plain) {
  if (box.size() < 28) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!ctx) std::abort();
  const int n = static_cast<int>(box.size() - 28);
  const int aad_len = static_cast<int>(aad.size());
  std::string out(static_cast<size_t>(n) + 16, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  std::string tag = box.substr(box.size() - 16);
  const unsigned char* nonce = bytes_of(box);
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), aad_len) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, nonce + 12, n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, &tag[0]) != 1)
    std::abort();
  if (EVP_DecryptFinal_ex(ctx.get(), o + len, &len) != 1) return false;
  out.resize(static_cast<size_t>(n));
  *plain = out;
  return true;
}

inline bool is_code_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace korvel_fuzz

#endif
