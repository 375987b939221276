// SPDX-License-Identifier: Apache-2.0
// The AES-GCM-HKDF streaming format, Tink's "streaming AEAD": the header, the key derivation
// and the sealing and opening of one segment, with the parameters open so that the published
// vectors (SHA-1 and 16-byte keys, 64-byte segments) check the same code the public 1 MiB and
// 4 KiB streams run on.
#ifndef KORVEL_CIPHER_STREAM_FORMAT_H
#define KORVEL_CIPHER_STREAM_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "cipher/hkdf.h"
#include "common/ossl_handles.h"

namespace korvel {

constexpr std::size_t kStreamPrefixSize = 7;
constexpr std::size_t kStreamTagSize = 16;
constexpr std::size_t kStreamMaxKeySize = 32;
// The segment's index is 4 bytes of its nonce.
constexpr std::uint64_t kStreamMaxSegments = std::uint64_t{1} << 32;

struct StreamFormat {
  StreamHash hash;
  std::size_t key_size;      // of the derived key, and so of the salt: 16 or 32
  std::size_t segment_size;  // S: the ciphertext of every segment but the first and the last

  std::size_t header_size() const { return 1 + key_size + kStreamPrefixSize; }
  // The plaintext segment i holds when it is not the last: the first shares S with the header.
  std::size_t plain_size(std::uint64_t i) const {
    return segment_size - kStreamTagSize - (i == 0 ? header_size() : 0);
  }
  bool valid() const {
    return (key_size == 16 || key_size == 32) && segment_size > header_size() + kStreamTagSize &&
           segment_size <= (std::size_t{1} << 30);
  }
};

// The derived key and nonce prefix of one stream, and the AES-GCM context keyed with it, made
// once for the stream: fetching the cipher and expanding the key take OpenSSL's locks in 3.0,
// so each segment only sets its nonce. Not for concurrent use; wiped with the object.
class StreamKey {
 public:
  StreamKey() = default;
  ~StreamKey() { clear(); }
  StreamKey(const StreamKey&) = delete;
  StreamKey& operator=(const StreamKey&) = delete;

  // Writes the header of a new stream with that salt (format.key_size bytes) and prefix into
  // header (format.header_size() bytes) and derives the key from ikm and the associated data.
  // False when HKDF or the cipher fails; the key is then empty and header untouched.
  bool begin(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
             const unsigned char* aad, std::size_t aad_len, const unsigned char* salt,
             const unsigned char* prefix, unsigned char* header);
  // begin with a salt and prefix drawn from the kernel's generator.
  bool begin_fresh(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
                   const unsigned char* aad, std::size_t aad_len, unsigned char* header);
  // The key of a stored stream from its header. False when the header's length byte is not
  // the format's, or HKDF or the cipher fails.
  bool resume(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
              const unsigned char* aad, std::size_t aad_len, const unsigned char* header);

  // Segment i: n bytes of plaintext into n + 16 of ciphertext and tag (seal), or n bytes of
  // ciphertext and tag into n - 16 of plaintext (open), out not overlapping in. The lengths
  // are the caller's to check (segment_fits). False on a wrong tag or a failing step, with
  // what was written to out wiped; the context is dropped on a failing step only.
  bool seal(std::uint64_t i, bool last, const unsigned char* in, std::size_t n,
            unsigned char* out) {
    return seal(i, last, in, n, nullptr, 0, out);
  }
  bool open(std::uint64_t i, bool last, const unsigned char* in, std::size_t n,
            unsigned char* out) {
    return open(i, last, in, n, nullptr, 0, out);
  }
  // The same for a segment that comes in two parts, a[0..na) then b[0..nb), as a stream
  // gives it: the end of one call's input held, then the start of the next; the tag may
  // straddle them.
  bool seal(std::uint64_t i, bool last, const unsigned char* a, std::size_t na,
            const unsigned char* b, std::size_t nb, unsigned char* out);
  bool open(std::uint64_t i, bool last, const unsigned char* a, std::size_t na,
            const unsigned char* b, std::size_t nb, unsigned char* out);

  bool keyed() const { return static_cast<bool>(ctx_); }
  const StreamFormat& format() const { return format_; }
  void clear();

 private:
  bool derive(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
              const unsigned char* aad, std::size_t aad_len, const unsigned char* salt,
              const unsigned char* prefix);
  void nonce_of(std::uint64_t i, bool last, unsigned char* nonce) const;

  StreamFormat format_{StreamHash::sha256, 32, 0};
  CipherCtx ctx_;
  unsigned char prefix_[kStreamPrefixSize] = {};
};

// Whether n bytes of plaintext (seal) or of ciphertext and tag (open) can be segment i of a
// stream of that format: exactly a full segment when it is not the last, at most one when it
// is, and an index below 2^32.
bool segment_fits(const StreamFormat& format, std::uint64_t i, bool last, std::size_t plain);

}  // namespace korvel

#endif
