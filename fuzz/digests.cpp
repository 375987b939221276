// SPDX-License-Identifier: Apache-2.0
// The digests and the MAC against OpenSSL's one-shot computations of the same bytes.
// Input: a key length byte, the HMAC key, then the message. MD5, SHA-1 and SHA-256 digest the
// whole input (zero bytes included); HMAC-SHA256 takes the message under the key (keys past
// the 64-byte block occur, which HMAC hashes first).
// Properties: Md5Digest and Sha1Digest give OpenSSL's digest in upper-case hex, Sha256Encrypt
// SHA-256 and HmacSHA256Encrypt HMAC-SHA256 in lower-case hex.
#include <KorvelSecurity.h>
#include <openssl/hmac.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::Hex;

namespace {

std::string openssl_digest(const EVP_MD* md, const unsigned char* p, size_t n, bool upper) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(p, n, digest, &len, md, nullptr) != 1) std::abort();
  return Hex(digest, len, upper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  const Block all(std::string(reinterpret_cast<const char*>(data), size));
  korvel_fuzz::Reader in(data, size);
  const std::string key = in.bytes(in.byte());
  const std::string message = in.rest();

  FUZZ_CHECK(KorvelSecurity::Md5Digest(all.data(), all.len()) ==
             openssl_digest(EVP_md5(), all.data(), all.size(), true));
  FUZZ_CHECK(KorvelSecurity::Sha1Digest(all.data(), all.len()) ==
             openssl_digest(EVP_sha1(), all.data(), all.size(), true));
  FUZZ_CHECK(KorvelSecurity::Sha256Encrypt(all.str(all.size())) ==
             openssl_digest(EVP_sha256(), all.data(), all.size(), false));

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), korvel_fuzz::bytes_of(message),
            message.size(), mac, &mac_len))
    std::abort();
  FUZZ_CHECK(KorvelSecurity::HmacSHA256Encrypt(message, key) == Hex(mac, mac_len, false));
  return 0;
}
