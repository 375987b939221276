// SPDX-License-Identifier: Apache-2.0
// Crypto++: hashes and the MAC by CalculateDigest on a stack object, raw digests into stack
// arrays; the buffer cipher on its mode object; Base64 and the text cipher through its filter
// pipelines (its own way to encode); random codes from the operating system's generator in
// one call.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/aes.h>
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/md5.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include <KorvelSecurity.h>

#include <cstring>
#include <memory>

#include "common.h"
#include "peer_ciphers.h"
#include "peers.h"

namespace cryptopp_peer {
namespace {

using CryptoPP::byte;

std::size_t size_of(int n) { return static_cast<std::size_t>(n); }
using korvel_test::bytes_of;

template <class Hash>
std::string hash_hex(const byte* p, std::size_t n, const char* digits) {
  Hash hash;
  byte d[Hash::DIGESTSIZE];
  hash.CalculateDigest(d, p, n);
  return bench::hex(d, sizeof d, digits);
}

// How a call gets its mode object: made for it (kFresh); this thread's, kept between calls and
// re-keyed for each (kKept); or this thread's, keyed once and, while the key stays the same,
// only resynchronised with the call's IV (kResync), as a server keyed per tenant would use it.
enum Shape { kFresh, kKept, kResync };

template <class Mode, int kShape>
Mode& mode_of(std::unique_ptr<Mode>& fresh, const byte* key, std::size_t key_len, const byte* iv) {
  if constexpr (kShape == kKept) {
    thread_local Mode mode;
    mode.SetKeyWithIV(key, key_len, iv, 16);
    return mode;
  } else if constexpr (kShape == kResync) {
    thread_local Mode mode;
    thread_local byte held[32];
    thread_local bool keyed = false;
    if (keyed && std::memcmp(held, key, key_len) == 0) {
      mode.Resynchronize(iv, 16);
    } else {
      mode.SetKeyWithIV(key, key_len, iv, 16);
      std::memcpy(held, key, key_len);
      keyed = true;
    }
    return mode;
  } else {
    fresh = std::make_unique<Mode>(key, key_len, iv);
    return *fresh;
  }
}
using Encryption = CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption;
using Decryption = CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption;

template <int kShape>
std::string aes_encrypt_in(const unsigned char* data, int len, const unsigned char* key_text) {
  unsigned char key[16];
  bench::text_key(key, key_text);
  std::unique_ptr<Encryption> fresh;
  Encryption& mode = mode_of<Encryption, kShape>(fresh, key, 16, bench::kFixedIv);
  std::string text;
  CryptoPP::StringSource(
      data, size_of(len), true,
      new CryptoPP::StreamTransformationFilter(
          mode, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false)));
  return text;
}

template <int kShape>
int aes_decrypt_in(const unsigned char* data, int len, const unsigned char* key_text,
                   unsigned char* out, int* out_len) {
  try {
    unsigned char key[16];
    bench::text_key(key, key_text);
    std::unique_ptr<Decryption> fresh;
    Decryption& mode = mode_of<Decryption, kShape>(fresh, key, 16, bench::kFixedIv);
    auto* sink = new CryptoPP::ArraySink(out, KorvelSecurity::AesDecryptSize(len));
    CryptoPP::StringSource(
        data, size_of(len), true,
        new CryptoPP::Base64Decoder(new CryptoPP::StreamTransformationFilter(mode, sink)));
    *out_len = static_cast<int>(sink->TotalPutLength());
    return 0;
  } catch (const CryptoPP::Exception&) {
    *out_len = 0;
    return -1;
  }
}

// The buffer cipher on the mode object itself, whole blocks through ProcessData and the
// PKCS#7 padding by hand: Crypto++'s cheapest way into the caller's buffer.
template <int kShape>
int aes256_encrypt_in(const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  std::unique_ptr<Encryption> fresh;
  Encryption& mode = mode_of<Encryption, kShape>(fresh, key, 32, iv);
  const std::size_t whole = size_of(len) / 16 * 16;
  if (whole > 0) mode.ProcessData(out, data, whole);
  byte last[16];
  const std::size_t rest = size_of(len) - whole;
  if (rest > 0) std::memcpy(last, data + whole, rest);
  std::memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
  mode.ProcessData(out + whole, last, 16);
  return static_cast<int>(whole + 16);
}

template <int kShape>
int aes256_decrypt_in(const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  if (len <= 0 || len % 16 != 0) return -1;
  std::unique_ptr<Decryption> fresh;
  Decryption& mode = mode_of<Decryption, kShape>(fresh, key, 32, iv);
  mode.ProcessData(out, data, size_of(len));
  const unsigned pad = out[len - 1];
  bool ok = pad >= 1 && pad <= 16;
  for (unsigned i = 1; ok && i <= pad; ++i) ok = out[len - static_cast<int>(i)] == pad;
  if (!ok) {
    std::memset(out, 0, size_of(len));
    return -1;
  }
  return len - static_cast<int>(pad);
}

}  // namespace

std::string base64_encode(const unsigned char* data, int len) {
  std::string text;
  CryptoPP::StringSource(data, size_of(len), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len) {
  auto* sink = new CryptoPP::ArraySink(out, KorvelSecurity::Base64DecodeSize(len));
  CryptoPP::StringSource(data, size_of(len), true, new CryptoPP::Base64Decoder(sink));
  *out_len = static_cast<int>(sink->TotalPutLength());
  return 0;
}

KORVEL_BENCH_PEER_CIPHERS(kFresh)
std::string md5_digest(const unsigned char* data, int len) {
  return hash_hex<CryptoPP::Weak1::MD5>(data, size_of(len), bench::kHexUpper);
}

std::string sha1_digest(const unsigned char* data, int len) {
  return hash_hex<CryptoPP::SHA1>(data, size_of(len), bench::kHexUpper);
}

std::string sha256_encrypt(const std::string& input) {
  return hash_hex<CryptoPP::SHA256>(bytes_of(input), input.size(), bench::kHexLower);
}

std::string hmac_sha256_encrypt(const std::string& data, const std::string& key) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(bytes_of(key), key.size());
  byte d[CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE];
  mac.CalculateDigest(d, bytes_of(data), data.size());
  return bench::hex(d, sizeof d, bench::kHexLower);
}

std::string rand_code(int count) {
  return bench::random_code(count, [](unsigned char* p, std::size_t n) {
    CryptoPP::OS_GenerateRandomBlock(false, p, n);
    return true;
  });
}

}  // namespace cryptopp_peer

namespace cryptopp_peer::kept {

KORVEL_BENCH_PEER_CIPHERS(kKept)

}  // namespace cryptopp_peer::kept

namespace cryptopp_peer::resync {

KORVEL_BENCH_PEER_CIPHERS(kResync)

}  // namespace cryptopp_peer::resync
