// SPDX-License-Identifier: Apache-2.0
// The peer libraries, each in its fastest idiomatic per-call shape: objects made, keyed, used
// and dropped within the call (hash objects on the stack where the library allows it, its
// one-shot functions otherwise), digests rendered by the same 16-digit table as the floor's
// (common.h). Each function has the library's signature and returns what the library's
// returns (the AES-128 key made from the key text and the fixed IV as the library makes
// them), so that the outputs can be checked equal before they are timed. The string inputs
// are taken by reference, as the peers' own interfaces take them.
#ifndef KORVEL_BENCH_PEERS_H
#define KORVEL_BENCH_PEERS_H

#include <string>

#define KORVEL_BENCH_PEER_FUNCTIONS                                                           \
  std::string base64_encode(const unsigned char* data, int len);                              \
  int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len);    \
  std::string aes_encrypt(const unsigned char* data, int len, const unsigned char* key_text); \
  int aes_decrypt(const unsigned char* data, int len, const unsigned char* key_text,          \
                  unsigned char* out, int* out_len);                                          \
  int aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,            \
                     const unsigned char* iv, unsigned char* out);                            \
  int aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,            \
                     const unsigned char* iv, unsigned char* out);                            \
  std::string md5_digest(const unsigned char* data, int len);                                 \
  std::string sha1_digest(const unsigned char* data, int len);                                \
  std::string sha256_encrypt(const std::string& input);                                       \
  std::string hmac_sha256_encrypt(const std::string& data, const std::string& key);           \
  std::string rand_code(int count);

namespace botan_peer {
KORVEL_BENCH_PEER_FUNCTIONS
}  // namespace botan_peer

namespace cryptopp_peer {
KORVEL_BENCH_PEER_FUNCTIONS
}  // namespace cryptopp_peer

// The ciphers in the per-thread shape a server would write: each thread keeps its mode objects
// and re-keys them for every call (Crypto++ SetKeyWithIV, Botan set_key and start).
#define KORVEL_BENCH_PEER_KEPT_FUNCTIONS                                                      \
  std::string aes_encrypt(const unsigned char* data, int len, const unsigned char* key_text); \
  int aes_decrypt(const unsigned char* data, int len, const unsigned char* key_text,          \
                  unsigned char* out, int* out_len);                                          \
  int aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,            \
                     const unsigned char* iv, unsigned char* out);                            \
  int aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,            \
                     const unsigned char* iv, unsigned char* out);

namespace botan_peer::kept {
KORVEL_BENCH_PEER_KEPT_FUNCTIONS
}  // namespace botan_peer::kept

namespace cryptopp_peer::kept {
KORVEL_BENCH_PEER_KEPT_FUNCTIONS
}  // namespace cryptopp_peer::kept

// Crypto++'s mode objects per thread keyed once, and only resynchronised with each call's IV
// while its key stays the one they hold (Resynchronize): the least a kept object can do.
namespace cryptopp_peer::resync {
KORVEL_BENCH_PEER_KEPT_FUNCTIONS
}  // namespace cryptopp_peer::resync

#undef KORVEL_BENCH_PEER_KEPT_FUNCTIONS
#undef KORVEL_BENCH_PEER_FUNCTIONS

namespace sodium_peer {
bool init();
std::string base64_encode(const unsigned char* data, int len);
int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len);
std::string rand_code(int count);
}  // namespace sodium_peer

#endif
