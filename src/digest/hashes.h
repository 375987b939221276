// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_DIGEST_HASHES_H
#define KORVEL_DIGEST_HASHES_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <memory>

namespace korvel {

// The digests' bytes, each rendered as two hex digits of the header's text sizes.
constexpr std::size_t kMd5Size = KorvelSecurity::kMd5HexChars / 2;
constexpr std::size_t kSha1Size = KorvelSecurity::kSha1HexChars / 2;
constexpr std::size_t kSha256Size = KorvelSecurity::kSha256HexChars / 2;
constexpr std::size_t kSha256BlockSize = 64;  // the block HMAC pads its key to
constexpr std::size_t kHmacSha256Size = kSha256Size;

// Each of these is defined twice, and a build compiles one of the two files:
// hashes_lowlevel.cpp on OpenSSL's MD5_*, SHA1_* and SHA256_* functions, which take no lock,
// and hashes_evp.cpp on EVP, for an OpenSSL built without them.

// The digest of the n bytes at p (p may be null when n is 0) into out, which holds the
// digest's size. False when a step fails; out then holds nothing of value.
bool md5(const void* p, std::size_t n, unsigned char* out);
bool sha1(const void* p, std::size_t n, unsigned char* out);
bool sha256(const void* p, std::size_t n, unsigned char* out);

// sha256 of a secret (a MAC key longer than a block), wiping the stack its OpenSSL calls ran
// on as hmac_sha256 does: without the SHA extensions the block routines leave the schedule
// of the last block, and with it the key's last bytes, in their dead frames.
bool sha256_secret(const void* p, std::size_t n, unsigned char* out);

// HMAC-SHA256 of msg under key into mac (32 bytes); msg and key may be null when their length
// is 0. False when a step fails; mac is then wiped. Every key-derived buffer of the
// computation is wiped before it returns, and so is the stack OpenSSL's calls ran on
// (digest/stack_scrub.h).
bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac);

enum class HashKind { md5, sha1, sha256 };

// The digest size of kind, in bytes.
inline constexpr std::size_t hash_size(HashKind kind) {
  return kind == HashKind::md5 ? kMd5Size : kind == HashKind::sha1 ? kSha1Size : kSha256Size;
}

// A digest over input given in pieces, on the same path as the functions above. It starts
// with its first update or finish, so that making one calls nothing that can fail, and a
// finish leaves it wiped, to start again with the next use. A step that fails leaves it
// failed until the finish: later updates do nothing and the finish fails. A stream of a
// secret (the MAC's passes) also wipes the stack OpenSSL's calls ran on after each step, as
// hmac_sha256 does.
class HashStream {
 public:
  explicit HashStream(HashKind kind, bool secret = false);  // may raise std::bad_alloc
  ~HashStream();
  HashStream(const HashStream&) = delete;
  HashStream& operator=(const HashStream&) = delete;

  HashKind kind() const { return kind_; }
  // Adds the n bytes at p (p may be null when n is 0).
  void update(const void* p, std::size_t n);
  // The digest of the input since the start into out (hash_size(kind()) bytes). False when a
  // step failed; out then holds nothing of value.
  bool finish(unsigned char* out);

 private:
  void start();
  bool final_step(unsigned char* out);  // the low-level path's
  void wipe();                          // the low-level path's

  struct State;  // the path's context, defined with it
  HashKind kind_;
  std::unique_ptr<State> state_;  // never null
  bool secret_;
  bool started_ = false;
  bool ok_ = false;
};

}  // namespace korvel

#endif
