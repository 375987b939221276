// SPDX-License-Identifier: Apache-2.0
// The floor: each of the thirteen results computed directly with OpenSSL 3 as a careful caller
// would write it, stateless (a fresh context per call, nothing kept between calls), with the
// library's signatures, checks and failure signals and the same wipes of secrets (keys, raw
// MACs, plaintext, random codes, hash contexts), but none of what is not secret (ciphertext
// scratch).
// The hashes and the MAC use OpenSSL's low-level interfaces (floor_hashes.cpp), the fastest
// stateless path OpenSSL 3.0 has; the codes draw from getrandom(2). The benchmark holds the
// library to it.
#ifndef KORVEL_BENCH_FLOOR_H
#define KORVEL_BENCH_FLOOR_H

#include <cstddef>
#include <string>

namespace openssl_floor {

std::string base64_encode(const unsigned char* data, int len);
int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len);
std::string md5_digest(const unsigned char* data, int len);
std::string sha1_digest(const unsigned char* data, int len);
std::string sha256_encrypt(std::string input);
std::string hmac_sha256_encrypt(std::string data, std::string key);
// The same two results from strings the caller keeps (no by-value copy of the input), to
// show what the by-value parameters of the interface cost at large sizes.
std::string sha256_of(const std::string& input);
std::string hmac_sha256_of(const std::string& data, const std::string& key);
std::string rand_code(int count);
// The same token with salt and filler drawn by two calls, as two RandCode(8) would: what
// drawing them separately costs.
std::string qr_code_encrypt_two_draws(std::string key_text, std::string code, std::string& salt);

// The six cipher and token results (the token's salt and filler drawn together, one draw
// for the 16 characters) in four shapes. kKept false: stateless, a fresh context per pass;
// true: the per-thread shape a server would write, each thread keeping one context per
// algorithm, re-keyed for every call. kMark false: OpenSSL's own sequence (new context, init,
// update, final, free), which leaves a failure's errors on the caller's queue; true: the same
// with the library's error mark around it, so that the pair shows what leaving the caller's
// queue as it was costs.
template <bool kKept, bool kMark>
struct Ciphers {
  static std::string aes_encrypt(const unsigned char* data, int len, const unsigned char* key_text);
  static int aes_decrypt(const unsigned char* data, int len, const unsigned char* key_text,
                         unsigned char* out, int* out_len);
  static int aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,
                            const unsigned char* iv, unsigned char* out);
  static int aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,
                            const unsigned char* iv, unsigned char* out);
  static std::string qr_code_encrypt(std::string key_text, std::string code, std::string& salt);
  static std::string qr_code_decrypt(std::string key_text, std::string salt, std::string token);
};
using Fresh = Ciphers<false, false>;
using FreshMarked = Ciphers<false, true>;
using Kept = Ciphers<true, false>;
using KeptMarked = Ciphers<true, true>;

// floor_hashes.cpp: the raw results of the low-level interfaces.
bool md5(const void* p, std::size_t n, unsigned char (&digest)[16]);
bool sha1(const void* p, std::size_t n, unsigned char (&digest)[20]);
bool sha256(const void* p, std::size_t n, unsigned char (&digest)[32]);
// HMAC-SHA256 as RFC 2104 over SHA-256; every key-derived buffer is wiped.
bool hmac_sha256(const void* key, std::size_t key_len, const void* msg, std::size_t msg_len,
                 unsigned char (&mac)[32]);

}  // namespace openssl_floor

#endif
