// SPDX-License-Identifier: Apache-2.0
// AES-256-GCM boxes (nonce || ciphertext || 16-byte tag) by the OpenSSL floor and the peer
// libraries, each in the shapes a caller would use: the nonce is given, as their interfaces
// take it (the library draws its own; bench/README.md says what that costs).
#ifndef KORVEL_BENCH_GCM_PEERS_H
#define KORVEL_BENCH_GCM_PEERS_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace gcm_peers {

class Peer {
 public:
  virtual ~Peer() = default;
  // Writes nonce, ciphertext and tag (n + 28 bytes) into out.
  virtual bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t n,
                    const unsigned char* aad, std::size_t aad_len, unsigned char* out) = 0;
  // Opens a box of len bytes into out (len - 28 bytes); false on a wrong tag.
  virtual bool open(const unsigned char* box, std::size_t len, const unsigned char* aad,
                    std::size_t aad_len, unsigned char* out) = 0;
};

// The names make() knows, in the order the report lists them.
std::vector<std::string> names();
// A peer under the 32-byte key (kept as its shape keeps it), or null for an unknown name or
// one the machine cannot run (libsodium's AES-GCM needs AES-NI and PCLMUL).
std::unique_ptr<Peer> make(const std::string& name, const unsigned char* key);

}  // namespace gcm_peers

#endif
