// Crypto++: hashes and the MAC by CalculateDigest on a stack object, raw digests into stack
// arrays; Base64 and the ciphers through its filter pipelines (its own way to pad and
// encode), into the caller's buffer where there is one; random codes from the operating
// system's generator in one call.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/aes.h>
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/md5.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include "common.h"
#include "peers.h"

namespace cryptopp_peer {
namespace {

using CryptoPP::byte;

std::size_t size_of(int n) { return static_cast<std::size_t>(n); }
const byte* bytes_of(const std::string& s) { return reinterpret_cast<const byte*>(s.data()); }

template <class Hash>
std::string hash_hex(const byte* p, std::size_t n, const char* digits) {
  Hash hash;
  byte d[Hash::DIGESTSIZE];
  hash.CalculateDigest(d, p, n);
  return bench::hex(d, sizeof d, digits);
}

// The cipher pass as a pipeline into the caller's buffer; the sink's count is the length.
template <class Mode>
int cbc_into(const byte* key, std::size_t key_len, const byte* iv, const byte* in, std::size_t n,
             byte* out, std::size_t room) {
  Mode mode(key, key_len, iv);
  auto* sink = new CryptoPP::ArraySink(out, room);
  CryptoPP::StringSource(in, n, true, new CryptoPP::StreamTransformationFilter(mode, sink));
  return static_cast<int>(sink->TotalPutLength());
}

}  // namespace

std::string base64_encode(const unsigned char* data, int len) {
  std::string text;
  CryptoPP::StringSource(data, size_of(len), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len) {
  auto* sink = new CryptoPP::ArraySink(out, 3 * (size_of(len) / 4));
  CryptoPP::StringSource(data, size_of(len), true, new CryptoPP::Base64Decoder(sink));
  *out_len = static_cast<int>(sink->TotalPutLength());
  return 0;
}

std::string aes_encrypt(const unsigned char* data, int len, const unsigned char* key_text) {
  unsigned char key[16];
  bench::text_key(key, key_text);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode(key, 16, bench::kFixedIv);
  std::string text;
  CryptoPP::StringSource(
      data, size_of(len), true,
      new CryptoPP::StreamTransformationFilter(
          mode, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false)));
  return text;
}

int aes_decrypt(const unsigned char* data, int len, const unsigned char* key_text,
                unsigned char* out, int* out_len) {
  try {
    unsigned char key[16];
    bench::text_key(key, key_text);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode(key, 16, bench::kFixedIv);
    auto* sink = new CryptoPP::ArraySink(out, 3 * (size_of(len) / 4) + 16);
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

int aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,
                   const unsigned char* iv, unsigned char* out) {
  return cbc_into<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(key, 32, iv, data, size_of(len),
                                                                 out, (size_of(len) / 16 + 1) * 16);
}

int aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,
                   const unsigned char* iv, unsigned char* out) {
  try {
    return cbc_into<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(key, 32, iv, data, size_of(len),
                                                                   out, size_of(len) + 16);
  } catch (const CryptoPP::Exception&) {
    return -1;
  }
}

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
