// SPDX-License-Identifier: Apache-2.0
// The four cipher functions of peers.h, defined in the namespace where the macro stands on the
// templates aes_encrypt_in<kKept>, aes_decrypt_in<kKept>, aes256_encrypt_in<kKept> and
// aes256_decrypt_in<kKept> of a peer's file: once per call (false) in the peer's namespace,
// once per thread (true) in its kept namespace.
#ifndef KORVEL_BENCH_PEER_CIPHERS_H
#define KORVEL_BENCH_PEER_CIPHERS_H

#define KORVEL_BENCH_PEER_CIPHERS(kKept)                                                       \
  std::string aes_encrypt(const unsigned char* data, int len, const unsigned char* key_text) { \
    return aes_encrypt_in<kKept>(data, len, key_text);                                         \
  }                                                                                            \
  int aes_decrypt(const unsigned char* data, int len, const unsigned char* key_text,           \
                  unsigned char* out, int* out_len) {                                          \
    return aes_decrypt_in<kKept>(data, len, key_text, out, out_len);                           \
  }                                                                                            \
  int aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,             \
                     const unsigned char* iv, unsigned char* out) {                            \
    return aes256_encrypt_in<kKept>(data, len, key, iv, out);                                  \
  }                                                                                            \
  int aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,             \
                     const unsigned char* iv, unsigned char* out) {                            \
    return aes256_decrypt_in<kKept>(data, len, key, iv, out);                                  \
  }

#endif
