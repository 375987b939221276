// SPDX-License-Identifier: Apache-2.0
// Aes256GcmSeal / Aes256GcmOpen, free and as CipherSession members (one session a thread),
// against the OpenSSL floor and the peers (gcm_peers.h), at
// 16 B, 1 KiB, 16 KiB and 1 MiB with 16 bytes of associated data, one thread and eight.
// Every implementation's box is first opened by the library and the library's by it, so
// that all of them are timed doing the same work.
//   flock /tmp/korvel-bench.lock taskset -c 7-14 build/bench/bench/korvel_gcm_bench
//       --benchmark_min_time=0.3 --benchmark_out=bench/results/gcm.json  (one line)
#include <benchmark/benchmark.h>

#include <KorvelSecurity.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcm_peers.h"

namespace {

namespace ks = KorvelSecurity;

const std::vector<int> kSizes = {16, 1024, 16384, 1 << 20};
const std::vector<int> kThreads = {1, 8};
constexpr int kAadLen = 16;

std::vector<unsigned char> bytes(std::size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + seed);
  return v;
}

const std::vector<unsigned char> kKey = bytes(32, 7);
const std::vector<unsigned char> kAad = bytes(kAadLen, 3);
const std::vector<unsigned char> kNonce = bytes(12, 11);  // reused: timing only

[[noreturn]] void disagree(const std::string& what) {
  std::fprintf(stderr, "gcm_bench: %s\n", what.c_str());
  std::abort();
}

// A box of n bytes of plaintext by the library, and the same checked against the peer.
std::vector<unsigned char> library_box(int n) {
  const std::vector<unsigned char> plain = bytes(static_cast<std::size_t>(n), 1);
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(n));
  if (ks::Aes256GcmSeal(plain.data(), n, kAad.data(), kAadLen, kKey.data(), box.data()) < 0)
    disagree("the library cannot seal");
  return box;
}

void check_agreement(const std::string& name, int n) {
  auto peer = gcm_peers::make(name, kKey.data());
  const std::vector<unsigned char> plain = bytes(static_cast<std::size_t>(n), 1);
  std::vector<unsigned char> box(static_cast<std::size_t>(n) + 28), back(plain.size() + 1);
  if (!peer->seal(kNonce.data(), plain.data(), plain.size(), kAad.data(), kAadLen, box.data()) ||
      ks::Aes256GcmOpen(box.data(), static_cast<int>(box.size()), kAad.data(), kAadLen,
                        kKey.data(), back.data()) != n ||
      !std::equal(plain.begin(), plain.end(), back.begin()))
    disagree(name + "'s box does not open in the library");
  const std::vector<unsigned char> ours = library_box(n);
  if (!peer->open(ours.data(), ours.size(), kAad.data(), kAadLen, back.data()) ||
      !std::equal(plain.begin(), plain.end(), back.begin()))
    disagree("the library's box does not open in " + name);
}

// The free functions, or the members of a session of the benchmark's thread (one per thread,
// as a server keeps them).
struct Free {
  int seal(const unsigned char* in, int n, unsigned char* out) {
    return ks::Aes256GcmSeal(in, n, kAad.data(), kAadLen, kKey.data(), out);
  }
  int open(const unsigned char* box, int n, unsigned char* out) {
    return ks::Aes256GcmOpen(box, n, kAad.data(), kAadLen, kKey.data(), out);
  }
};
struct Session {
  ks::CipherSession session;
  int seal(const unsigned char* in, int n, unsigned char* out) {
    return session.Aes256GcmSeal(in, n, kAad.data(), kAadLen, kKey.data(), out);
  }
  int open(const unsigned char* box, int n, unsigned char* out) {
    return session.Aes256GcmOpen(box, n, kAad.data(), kAadLen, kKey.data(), out);
  }
};

template <class Calls>
void seal_library(benchmark::State& state) {
  Calls calls;
  const int n = static_cast<int>(state.range(0));
  const std::vector<unsigned char> plain = bytes(static_cast<std::size_t>(n), 1);
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(n));
  for (auto _ : state) {
    if (calls.seal(plain.data(), n, box.data()) < 0) disagree("seal failed");
    benchmark::DoNotOptimize(box.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * n);
}

template <class Calls>
void open_library(benchmark::State& state) {
  Calls calls;
  const int n = static_cast<int>(state.range(0));
  const std::vector<unsigned char> box = library_box(n);
  std::vector<unsigned char> out(static_cast<std::size_t>(n) + 1);
  for (auto _ : state) {
    if (calls.open(box.data(), static_cast<int>(box.size()), out.data()) != n)
      disagree("open failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * n);
}

void seal_peer(benchmark::State& state, const std::string& name) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto peer = gcm_peers::make(name, kKey.data());
  const std::vector<unsigned char> plain = bytes(n, 1);
  std::vector<unsigned char> box(n + 28);
  for (auto _ : state) {
    if (!peer->seal(kNonce.data(), plain.data(), n, kAad.data(), kAadLen, box.data()))
      disagree(name + " seal failed");
    benchmark::DoNotOptimize(box.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(n));
}

void open_peer(benchmark::State& state, const std::string& name) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto peer = gcm_peers::make(name, kKey.data());
  const std::vector<unsigned char> box = library_box(static_cast<int>(n));
  std::vector<unsigned char> out(n + 1);
  for (auto _ : state) {
    if (!peer->open(box.data(), box.size(), kAad.data(), kAadLen, out.data()))
      disagree(name + " open failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(n));
}

void configure(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  for (int t : kThreads) b->Threads(t);
  b->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  configure(benchmark::RegisterBenchmark("Aes256GcmSeal/library", seal_library<Free>));
  configure(benchmark::RegisterBenchmark("Aes256GcmOpen/library", open_library<Free>));
  configure(benchmark::RegisterBenchmark("Aes256GcmSeal/session", seal_library<Session>));
  configure(benchmark::RegisterBenchmark("Aes256GcmOpen/session", open_library<Session>));
  for (const std::string& name : gcm_peers::names()) {
    if (!gcm_peers::make(name, kKey.data())) {
      std::fprintf(stderr, "gcm_bench: %s cannot run here, left out\n", name.c_str());
      continue;
    }
    for (int n : kSizes) check_agreement(name, n);
    configure(benchmark::RegisterBenchmark(("Aes256GcmSeal/" + name).c_str(),
                                           [name](benchmark::State& s) { seal_peer(s, name); }));
    // A peer that draws its nonce opens as the same peer without the draw: no row of its own.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "-drawn") == 0) continue;
    configure(benchmark::RegisterBenchmark(("Aes256GcmOpen/" + name).c_str(),
                                           [name](benchmark::State& s) { open_peer(s, name); }));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
