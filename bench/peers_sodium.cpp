// SPDX-License-Identifier: Apache-2.0
// libsodium: its Base64 codec, and random codes from one randombytes_buf call.
#include <sodium.h>

#include <KorvelSecurity.h>

#include "common.h"
#include "peers.h"

namespace sodium_peer {

// Wraps libsodium's Base64 codec and random generator; init comes first, and accepts 1 from
// sodium_init, which means already initialised.
bool init() { return sodium_init() >= 0; }

std::string base64_encode(const unsigned char* data, int len) {
  const std::size_t n = static_cast<std::size_t>(len);
  // The macro counts the terminating NUL: 3 bytes give 5, so text holds 4 characters and the
  // encoder's NUL lands on the string's own terminator.
  std::string text(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL) - 1, '\0');
  sodium_bin2base64(text.data(), text.size() + 1, data, n, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len) {
  const std::size_t n = static_cast<std::size_t>(len);
  std::size_t got = 0;
  // With no ignore set and no end pointer, any stray or trailing character fails the decode.
  if (sodium_base642bin(out, KorvelSecurity::Base64DecodeSize(len),
                        reinterpret_cast<const char*>(data), n, nullptr, &got, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    *out_len = -1;
    return 0;
  }
  *out_len = static_cast<int>(got);
  return 0;
}

std::string rand_code(int count) {
  return bench::random_code(count, [](unsigned char* p, std::size_t n) {
    randombytes_buf(p, n);
    return true;
  });
}

}  // namespace sodium_peer
