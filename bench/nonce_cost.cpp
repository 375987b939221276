// SPDX-License-Identifier: Apache-2.0
// What a box's nonce costs: 12 bytes from getrandom(2), as Aes256GcmSeal draws them, and from
// OpenSSL's RAND_bytes, a million calls each, three rounds, ns per call.
//   flock /tmp/korvel-bench.lock taskset -c 9 build/bench/bench/korvel_nonce_cost
#include <openssl/rand.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>

int main() {
  constexpr int kCalls = 1000000;
  unsigned char nonce[12];
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
      if (getrandom(nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
      if (RAND_bytes(nonce, sizeof nonce) != 1) return 1;
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("getrandom %.0f ns, RAND_bytes %.0f ns\n",
                std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls,
                std::chrono::duration<double, std::nano>(t2 - t1).count() / kCalls);
  }
}
