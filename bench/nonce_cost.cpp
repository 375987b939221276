// SPDX-License-Identifier: Apache-2.0
// What a box's nonce costs, ns per 12-byte nonce, three rounds: one getrandom(2) call per
// nonce, as Aes256GcmSeal draws them; OpenSSL's RAND_bytes; the kernel's bytes drawn a page at
// a time (4092 bytes, 341 nonces, a call); and a session's page of keystream
// (session/random_pool.h), which is what CipherSession::Aes256GcmSeal draws from.
//   flock /tmp/korvel-bench.lock taskset -c 9 build/bench/bench/korvel_nonce_cost
#include <openssl/rand.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>

#include "session/random_pool.h"

namespace {

constexpr int kNonces = 1000000;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kPage = 4092;

template <typename Draw>
double ns_per_nonce(Draw draw) {
  const auto t0 = std::chrono::steady_clock::now();
  const int made = draw();
  const auto t1 = std::chrono::steady_clock::now();
  return made > 0 ? std::chrono::duration<double, std::nano>(t1 - t0).count() / made : -1;
}

}  // namespace

int main() {
  unsigned char nonce[kNonce];
  unsigned char page[kPage];
  for (int round = 0; round < 3; ++round) {
    const double one_call = ns_per_nonce([&] {
      for (int i = 0; i < kNonces; ++i)
        if (getrandom(nonce, kNonce, 0) != static_cast<ssize_t>(kNonce)) return 0;
      return kNonces;
    });
    const double openssl = ns_per_nonce([&] {
      for (int i = 0; i < kNonces; ++i)
        if (RAND_bytes(nonce, kNonce) != 1) return 0;
      return kNonces;
    });
    const double kernel_page = ns_per_nonce([&] {
      for (int i = 0; i < kNonces / 341; ++i)
        if (getrandom(page, kPage, 0) != static_cast<ssize_t>(kPage)) return 0;
      return kNonces / 341 * 341;
    });
    korvel::RandomPool pool;
    const double session_page = ns_per_nonce([&] {
      for (int i = 0; i < kNonces; ++i)
        if (!pool.draw(nonce, kNonce)) return 0;
      return kNonces;
    });
    std::printf("getrandom %.0f ns, RAND_bytes %.0f ns, kernel page %.1f ns, session page %.1f ns\n",
                one_call, openssl, kernel_page, session_page);
  }
}
