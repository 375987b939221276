// SPDX-License-Identifier: Apache-2.0
// The streaming format written again from its rules on OpenSSL's HKDF and AES-256-GCM, with
// 4 KiB segments, for the stream targets to hold the library's sealer and opener to: a
// 40-byte header (40, salt, prefix), the key HKDF-SHA256(key, salt, info = aad), segment i
// under the nonce prefix || i (big-endian) || last, the first segment 4040 bytes of
// plaintext, the later ones 4080.
#ifndef KORVEL_FUZZ_STREAM_REFERENCE_H
#define KORVEL_FUZZ_STREAM_REFERENCE_H

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace korvel_fuzz {

constexpr size_t kStreamSegment = 4096;
constexpr size_t kStreamHeader = 40;

inline std::string stream_key(const std::string& key, const std::string& salt,
                              const std::string& aad) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  std::string out(32, '\0');
  char digest[] = "SHA256";
  std::string k = key, s = salt, a = aad;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, &k[0], k.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, &s[0], s.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, a.empty() ? nullptr : &a[0], a.size()),
      OSSL_PARAM_construct_end()};
  if (ctx == nullptr ||
      EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(&out[0]), 32, params) != 1)
    std::abort();
  EVP_KDF_CTX_free(ctx);
  return out;
}

inline std::string stream_nonce(const std::string& prefix, uint32_t i, bool last) {
  std::string n = prefix;
  for (int shift = 24; shift >= 0; shift -= 8) n += static_cast<char>((i >> shift) & 0xff);
  n += static_cast<char>(last ? 1 : 0);
  return n;
}

// Segment i sealed (encrypt) or opened under key: the output, or false on a wrong tag.
inline bool stream_segment(bool encrypt, const std::string& key, const std::string& nonce,
                           const std::string& in, std::string* out) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  const size_t n = encrypt ? in.size() : in.size() - 16;
  std::string buf(n + 16, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&buf[0]);
  int len = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), o, &len, bytes_of(in), static_cast<int>(n)) != 1)
    std::abort();
  if (encrypt) {
    if (EVP_CipherFinal_ex(ctx.get(), o + n, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, o + n) != 1)
      std::abort();
  } else {
    std::string tag = in.substr(n);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, &tag[0]) != 1) std::abort();
    if (EVP_CipherFinal_ex(ctx.get(), o + n, &len) != 1) return false;
    buf.resize(n);
  }
  *out = buf;
  return true;
}

inline size_t stream_plain_size(size_t i) { return kStreamSegment - 16 - (i == 0 ? 40 : 0); }

// The stream of plain under key and aad with that salt (32 bytes) and prefix (7).
inline std::string stream_seal(const std::string& key, const std::string& aad,
                               const std::string& salt, const std::string& prefix,
                               const std::string& plain) {
  const std::string dk = stream_key(key, salt, aad);
  std::string stream = std::string(1, static_cast<char>(kStreamHeader)) + salt + prefix;
  size_t at = 0;
  for (uint32_t i = 0;; ++i) {
    const size_t n = std::min(stream_plain_size(i), plain.size() - at);
    const bool last = at + n == plain.size();
    std::string segment;
    stream_segment(true, dk, stream_nonce(prefix, i, last), plain.substr(at, n), &segment);
    stream += segment;
    at += n;
    if (last) return stream;
  }
}

// The verdict on a stream: true with its plaintext when every segment checks; false with the
// plaintext of the segments before the first that fails (none for a bad header, and all of
// them when the stream ends without its last segment).
inline bool stream_open(const std::string& key, const std::string& aad, const std::string& stream,
                        std::string* released) {
  released->clear();
  if (stream.size() < kStreamHeader || static_cast<unsigned char>(stream[0]) != kStreamHeader)
    return false;
  const std::string dk = stream_key(key, stream.substr(1, 32), aad);
  const std::string prefix = stream.substr(33, 7);
  size_t at = kStreamHeader;
  if (at == stream.size()) return false;
  for (uint32_t i = 0; at < stream.size(); ++i) {
    const size_t full = stream_plain_size(i) + 16;
    const size_t n = std::min(full, stream.size() - at);
    const bool last = at + n == stream.size();
    std::string plain;
    if (n < 16 ||
        !stream_segment(false, dk, stream_nonce(prefix, i, last), stream.substr(at, n), &plain)) {
      // A stream cut after a full segment: that segment, sealed as not the last, is released
      // all the same; the end never came.
      if (last && n == full &&
          stream_segment(false, dk, stream_nonce(prefix, i, false), stream.substr(at, n), &plain))
        *released += plain;
      return false;
    }
    *released += plain;
    at += n;
  }
  return true;
}

// Piece lengths that cover n bytes, drawn from the seed: from 0 to past a segment, small
// ones among them.
inline std::vector<size_t> stream_pieces(size_t n, uint64_t seed) {
  std::vector<size_t> out;
  while (n > 0) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    size_t k = static_cast<size_t>(seed >> 33) % (2 * kStreamSegment + 100);
    if ((seed >> 20) % 3 == 0) k %= 50;
    k = std::min(k, n);
    out.push_back(k);
    n -= k;
  }
  return out;
}

}  // namespace korvel_fuzz

#endif
