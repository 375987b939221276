// SPDX-License-Identifier: Apache-2.0
// Streaming digests against the one-shot functions over the same bytes.
// Input: a key length byte and the HMAC key, a seed byte for the cuts, then the message.
// Properties: DigestStream's MD5, SHA-1, SHA-256 and HMAC-SHA256 over the message cut into
// pieces (empty ones among them, at points the seed picks) give exactly what Md5Digest,
// Sha1Digest, Sha256Encrypt and HmacSHA256Encrypt give for it whole, and Verify accepts that
// text; a second result over the same stream is that of the empty input.
#include <KorvelSecurity.h>

#include <functional>

#include "fuzz_support.h"

namespace ks = KorvelSecurity;

namespace {

void feed(ks::DigestStream& stream, const std::string& message, unsigned seed) {
  size_t at = 0;
  while (at < message.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(message.size() - at, (seed >> 16) % 97);
    stream.Update(message.data() + at, n);
    at += n;
  }
}

void check(ks::DigestStream stream, const std::string& message, unsigned seed,
           const std::string& whole, const std::string& empty) {
  feed(stream, message, seed);
  FUZZ_CHECK(stream.Final() == whole);
  FUZZ_CHECK(stream.Final() == empty);
  feed(stream, message, seed + 1);
  FUZZ_CHECK(stream.Verify(whole));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const std::string key = in.bytes(in.byte());
  const unsigned seed = in.byte();
  const korvel_fuzz::Block message(in.rest());
  const std::string text = message.str(message.size());

  check(ks::DigestStream::Md5(), text, seed, ks::Md5Digest(message.data(), message.len()),
        ks::Md5Digest(nullptr, 0));
  check(ks::DigestStream::Sha1(), text, seed, ks::Sha1Digest(message.data(), message.len()),
        ks::Sha1Digest(nullptr, 0));
  check(ks::DigestStream::Sha256(), text, seed, ks::Sha256Encrypt(text), ks::Sha256Encrypt(""));
  check(ks::DigestStream::HmacSHA256(key), text, seed, ks::HmacSHA256Encrypt(text, key),
        ks::HmacSHA256Encrypt("", key));
  return 0;
}
