// SPDX-License-Identifier: Apache-2.0
// How much the library's cipher calls slow the host's own OpenSSL work. Four host threads do
// what TLS code does, EVP SHA-256 with a fresh digest context per call, for a while alone, then
// beside four threads of library calls: the free functions (each call binds a cipher to a new
// context, taking OpenSSL 3.0's process-wide locks that the host's fetches take too) or one
// CipherSession per thread (re-keying only). The host's rate beside each, over its rate alone,
// is the share of its work it keeps; medians of interleaved rounds.
//   korvel_host_interference [seconds per measurement, default 0.5] [rounds, default 7]
#include <openssl/evp.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHostThreads = 4;
constexpr int kLibraryThreads = 4;

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const unsigned char kData[16] = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ',
                                 'b', 'y', 't', 'e', 's', '!', '!', '!'};

// One unit of the host's work: SHA-256 of 16 bytes through EVP, a new context each time.
bool host_call() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, kData, sizeof kData) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &n) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

using Load = std::function<void(const std::atomic<bool>& stop)>;

// Host calls per second over `seconds`, with `load` running on its own threads meanwhile.
double host_rate(double seconds, const Load& load) {
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> others;
  if (load)
    for (int i = 0; i < kLibraryThreads; ++i) others.emplace_back([&] { load(stop); });
  std::vector<std::thread> hosts;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kHostThreads; ++i)
    hosts.emplace_back([&] {
      long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!host_call()) std::abort();
        ++mine;
      }
      calls += mine;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : hosts) t.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& t : others) t.join();
  return static_cast<double>(calls.load()) / elapsed;
}

void free_calls(const std::atomic<bool>& stop) {
  unsigned char out[32];
  while (!stop.load(std::memory_order_relaxed))
    if (KorvelSecurity::Aes256Encrypt(kData, sizeof kData, kKey, kIv, out) != 32) std::abort();
}

void session_calls(const std::atomic<bool>& stop) {
  KorvelSecurity::CipherSession session;
  unsigned char out[32];
  while (!stop.load(std::memory_order_relaxed))
    if (session.Aes256Encrypt(kData, sizeof kData, kKey, kIv, out) != 32) std::abort();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  host_rate(0.1, nullptr);  // OpenSSL's one-time set-up
  std::vector<double> alone, beside_free, beside_sessions, kept_free, kept_sessions;
  for (int r = 0; r < rounds; ++r) {
    // Each round measures the host alone right before each loaded run, so that a change in
    // the machine's other load between runs falls on both sides of a ratio.
    const double a1 = host_rate(seconds, nullptr);
    const double f = host_rate(seconds, free_calls);
    const double a2 = host_rate(seconds, nullptr);
    const double s = host_rate(seconds, session_calls);
    alone.push_back((a1 + a2) / 2);
    beside_free.push_back(f);
    beside_sessions.push_back(s);
    kept_free.push_back(f / a1);
    kept_sessions.push_back(s / a2);
  }
  std::printf(
      "host: %d threads of EVP SHA-256 (fresh context, 16 B); beside: %d threads of "
      "Aes256Encrypt (16 B); %d rounds of %.2f s, medians\n",
      kHostThreads, kLibraryThreads, rounds, seconds);
  std::printf("host alone:                     %.3f M calls/s\n", median(alone) / 1e6);
  std::printf("host beside free functions:     %.3f M calls/s, keeps %.2f of its rate\n",
              median(beside_free) / 1e6, median(kept_free));
  std::printf("host beside sessions:           %.3f M calls/s, keeps %.2f of its rate\n",
              median(beside_sessions) / 1e6, median(kept_sessions));
  return 0;
}
