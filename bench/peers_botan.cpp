// SPDX-License-Identifier: Apache-2.0
// Botan 2: the algorithm classes constructed directly on the stack (no lookup by name), raw
// digests into stack arrays, the system generator for random codes.
#include <botan/aes.h>
#include <botan/base64.h>
#include <botan/cbc.h>
#include <botan/hmac.h>
#include <botan/md5.h>
#include <botan/mode_pad.h>
#include <botan/sha160.h>
#include <botan/sha2_32.h>
#include <botan/system_rng.h>

#include <cstring>
#include <memory>

#include "common.h"
#include "peer_ciphers.h"
#include "peers.h"

namespace botan_peer {
namespace {

// Adapts Botan 2 to the signatures in peers.h. The macro-generated cipher functions forward to the
// *_in templates, which run cbc on a mode object from mode_of; the kKept flag alone decides
// whether that object lives for one call or for the thread. Botan reports bad input by throwing,
// and the decoding functions turn that into the error codes or lengths their callers read. Lengths
// arrive as int and must not be negative, because size_of would turn them into huge counts.
std::size_t size_of(int n) { return static_cast<std::size_t>(n); }

// The mode object of a pass: made for the call, or (kKept) this thread's, kept between calls
// and re-keyed and restarted for each.
template <class Mode, class Aes, bool kKept>
Mode& mode_of(std::unique_ptr<Mode>& fresh) {
  if constexpr (kKept) {
    // Each pairing of Mode and Aes has its own object per thread, so encryption and decryption, or
    // AES-128 and AES-256, do not share state. fresh stays null on this path.
    thread_local Mode mode(new Aes, new Botan::PKCS7_Padding);
    return mode;
  } else {
    // The caller owns fresh, so the returned reference is good only while the caller's pointer
    // lives. The mode takes ownership of both raw pointers.
    fresh = std::make_unique<Mode>(new Aes, new Botan::PKCS7_Padding);
    return *fresh;
  }
}

// One CBC pass with PKCS#7 padding over a copy of the input, as Botan's modes work in place on
// a buffer of their own.
template <class Mode, class Aes, std::size_t kKeyLength, bool kKept = false>
Botan::secure_vector<uint8_t> cbc(const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                                  std::size_t n) {
  std::unique_ptr<Mode> fresh;
  Mode& mode = mode_of<Mode, Aes, kKept>(fresh);
  mode.set_key(key, kKeyLength);
  mode.start(iv, 16);
  Botan::secure_vector<uint8_t> buf(in, in + n);
  // finish resizes buf: 43 bytes encrypt to 48, and 16 to 32 because a full padding block is
  // added. Decryption strips the padding and throws if it or the length is wrong.
  mode.finish(buf);
  return buf;
}

// kLength must equal the hash's output length, since final writes that many bytes into d whatever
// its size.
template <class Hash, std::size_t kLength>
std::string hash_hex(const uint8_t* p, std::size_t n, const char* digits) {
  Hash hash;
  uint8_t d[kLength];
  hash.update(p, n);
  hash.final(d);
  return bench::hex(d, sizeof d, digits);
}

// There is no bounds check: out must have room for all of v, which for encryption includes the
// padding.
int copy_out(const Botan::secure_vector<uint8_t>& v, unsigned char* out) {
  std::memcpy(out, v.data(), v.size());
  return static_cast<int>(v.size());
}

template <bool kKept>
std::string aes_encrypt_in(const unsigned char* data, int len, const unsigned char* key_text) {
  unsigned char key[16];
  bench::text_key(key, key_text);
  return Botan::base64_encode(cbc<Botan::CBC_Encryption, Botan::AES_128, 16, kKept>(
      key, bench::kFixedIv, data, size_of(len)));
}

template <bool kKept>
int aes_decrypt_in(const unsigned char* data, int len, const unsigned char* key_text,
                   unsigned char* out, int* out_len) {
  try {
    unsigned char key[16];
    bench::text_key(key, key_text);
    // The false argument makes whitespace an error instead of skipping it. Bad Base64 and bad
    // padding both end in the catch below, before copy_out has touched out.
    Botan::secure_vector<uint8_t> ct =
        Botan::base64_decode(reinterpret_cast<const char*>(data), size_of(len), false);
    *out_len = copy_out(cbc<Botan::CBC_Decryption, Botan::AES_128, 16, kKept>(key, bench::kFixedIv,
                                                                              ct.data(), ct.size()),
                        out);
    return 0;
  } catch (const std::exception&) {
    *out_len = 0;
    return -1;
  }
}

template <bool kKept>
int aes256_encrypt_in(const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  return copy_out(
      cbc<Botan::CBC_Encryption, Botan::AES_256, 32, kKept>(key, iv, data, size_of(len)), out);
}

template <bool kKept>
int aes256_decrypt_in(const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  try {
    return copy_out(
        cbc<Botan::CBC_Decryption, Botan::AES_256, 32, kKept>(key, iv, data, size_of(len)), out);
  } catch (const std::exception&) {
    // -1 keeps a refusal apart from 0, the length of a validly encrypted empty message.
    return -1;
  }
}

}  // namespace

KORVEL_BENCH_PEER_CIPHERS(false)

std::string base64_encode(const unsigned char* data, int len) {
  return Botan::base64_encode(data, size_of(len));
}

int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len) {
  // A failure shows only as *out_len == -1; the return value is 0 either way.
  try {
    *out_len = static_cast<int>(
        Botan::base64_decode(out, reinterpret_cast<const char*>(data), size_of(len), false));
  } catch (const std::exception&) {
    *out_len = -1;
  }
  return 0;
}

std::string md5_digest(const unsigned char* data, int len) {
  return hash_hex<Botan::MD5, 16>(data, size_of(len), bench::kHexUpper);
}

std::string sha1_digest(const unsigned char* data, int len) {
  return hash_hex<Botan::SHA_160, 20>(data, size_of(len), bench::kHexUpper);
}

std::string sha256_encrypt(const std::string& input) {
  return hash_hex<Botan::SHA_256, 32>(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                      bench::kHexLower);
}

std::string hmac_sha256_encrypt(const std::string& data, const std::string& key) {
  // The HMAC object owns the hash passed to it, and it must be keyed before the first update.
  Botan::HMAC mac(new Botan::SHA_256);
  mac.set_key(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  mac.update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  uint8_t d[32];
  mac.final(d);
  return bench::hex(d, sizeof d, bench::kHexLower);
}

std::string rand_code(int count) {
  return bench::random_code(count, [](unsigned char* p, std::size_t n) {
    // randomize returns nothing and signals failure by throwing, so reaching the next line means
    // the bytes were drawn.
    Botan::system_rng().randomize(p, n);
    return true;
  });
}

}  // namespace botan_peer

namespace botan_peer::kept {

// The *_in templates are found through the enclosing botan_peer namespace, so both shapes share
// one implementation.
KORVEL_BENCH_PEER_CIPHERS(true)
}  // namespace botan_peer::kept
