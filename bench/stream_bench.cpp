// SPDX-License-Identifier: Apache-2.0
// The streaming sealed format at 1 MiB segments, in bytes per second of plaintext: a
// StreamSealer and a StreamOpener over 64 MiB given in 1 MiB pieces, beside the one-shot box
// of 1 MiB (Aes256GcmSeal / Aes256GcmOpen) and OpenSSL's AES-256-GCM keyed once, 1 MiB a
// message with a fresh IV (the floor: the GCM pass alone). One thread.
//   ../shared/bench-quiet --cores 14 -- build/bench/bench/korvel_stream_bench
//       --benchmark_repetitions=5 --benchmark_min_time=0.5  (one line)
#include <benchmark/benchmark.h>

#include <KorvelSecurity.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace ks = KorvelSecurity;

// One size serves as stream piece, box and floor message, so the bytes-per-second figures compare
// like with like.
constexpr std::size_t kPiece = 1 << 20;
// A whole multiple of kPiece: seal's loop makes exactly 64 full updates and needs no short last
// piece.
constexpr std::size_t kStreamPlain = 64 * kPiece;

// The cast keeps the low eight bits of i * 131 + seed: seed 7 gives 7, 138, then 269 - 256 = 13.
// As 131 is odd, all 256 values occur before the pattern repeats, and each run gets the same
// bytes.
std::vector<unsigned char> bytes(std::size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + seed);
  return v;
}

const std::vector<unsigned char> kKey = bytes(ks::kStreamKeyBytes, 7);
const std::vector<unsigned char> kPlain = bytes(kStreamPlain, 1);

// Aborts rather than skipping, so a call that failed can't leave a plausible timing behind.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "stream_bench: %s\n", what);
  std::abort();
}

// Seals kPlain in pieces into out; returns the stream's length.
std::size_t seal(ks::StreamSealer& sealer, std::vector<unsigned char>& out) {
  // Begin is handed the start of out for the header, so sealed bytes go in after it.
  std::size_t at = ks::kStreamHeaderBytes, n = 0;
  if (!sealer.Begin(kKey.data(), nullptr, 0, out.data())) fail("Begin");
  for (std::size_t i = 0; i < kStreamPlain; i += kPiece) {
    // Advance by n, the count Update reports, not by kPiece: the output need not be as long as the
    // input.
    if (!sealer.Update(kPlain.data() + i, kPiece, out.data() + at, &n)) fail("Update");
    at += n;
  }
  if (!sealer.Final(out.data() + at, &n)) fail("Final");
  return at + n;
}

void StreamSeal(benchmark::State& state) {
  ks::StreamSealer sealer;
  // Allocated once outside the loop, so the timing holds no allocation of this buffer; out must
  // have room for the whole sealed stream, as seal checks no bounds.
  std::vector<unsigned char> out(ks::StreamSealedSize(kStreamPlain, ks::StreamSegment::k1MiB));
  for (auto _ : state) benchmark::DoNotOptimize(seal(sealer, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamPlain));
}

void StreamOpen(benchmark::State& state) {
  ks::StreamSealer sealer;
  std::vector<unsigned char> stream(
      ks::StreamSealedSize(kStreamPlain, ks::StreamSegment::k1MiB));
  // The buffer starts at full size because seal writes into it; the resize then cuts it to the
  // length really written, which the loop below relies on.
  stream.resize(seal(sealer, stream));
  ks::StreamOpener opener;
  std::vector<unsigned char> plain(kStreamPlain + 2 * kPiece);
  for (auto _ : state) {
    std::size_t at = 0, n = 0;
    if (!opener.Begin(kKey.data(), nullptr, 0)) fail("open Begin");
    for (std::size_t i = 0; i < stream.size(); i += kPiece) {
      // The stream also carries its header, so its length need not be a multiple of kPiece; min
      // keeps the last read inside it.
      const std::size_t piece = std::min(kPiece, stream.size() - i);
      if (!opener.Update(stream.data() + i, piece, plain.data() + at, &n)) fail("open Update");
      at += n;
    }
    // n now holds Final's own output, not yet in at, so the two together must equal the plaintext
    // length.
    if (!opener.Final(plain.data() + at, &n) || at + n != kStreamPlain) fail("open Final");
    benchmark::DoNotOptimize(plain.data());
  }
  // Compared once after the loop, to keep the memcmp out of the timing; it sees the last
  // iteration's output.
  if (std::memcmp(plain.data(), kPlain.data(), kStreamPlain) != 0) fail("opened other bytes");
  // Counts plaintext, not the longer sealed stream, so sealing and opening rates share one base.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamPlain));
}

void BoxSeal(benchmark::State& state) {
  const int n = static_cast<int>(kPiece);
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(n));
  for (auto _ : state)
    if (ks::Aes256GcmSeal(kPlain.data(), n, nullptr, 0, kKey.data(), box.data()) < 0)
      fail("box seal");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}

void BoxOpen(benchmark::State& state) {
  const int n = static_cast<int>(kPiece);
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(n)), back(kPiece);
  // Sealed once before timing; every iteration opens this same box.
  if (ks::Aes256GcmSeal(kPlain.data(), n, nullptr, 0, kKey.data(), box.data()) < 0)
    fail("box seal");
  for (auto _ : state)
    if (ks::Aes256GcmOpen(box.data(), static_cast<int>(box.size()), nullptr, 0, kKey.data(),
                          back.data()) != n)
      fail("box open");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}

// OpenSSL's GCM keyed once: per message only the IV is set.
void Floor(benchmark::State& state, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  // The key is set here with no IV yet. The null checks come first, so the init call never sees a
  // failed allocation or fetch.
  if (ctx == nullptr || gcm == nullptr ||
      EVP_CipherInit_ex2(ctx, gcm, kKey.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
    fail("floor set-up");
  std::vector<unsigned char> out(kPiece);
  unsigned char iv[12] = {1, 2, 3}, tag[16] = {};
  int len = 0;
  for (auto _ : state) {
    // Null cipher and key keep those already set, and -1 keeps the direction, so the key schedule
    // isn't run again.
    if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) != 1 ||
        EVP_CipherUpdate(ctx, out.data(), &len, kPlain.data(), static_cast<int>(kPiece)) != 1)
      fail("floor pass");
    if (encrypt) {
      // The tag can be read only after the final call has completed it.
      if (EVP_CipherFinal_ex(ctx, out.data() + len, &len) != 1 ||
          EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) != 1)
        fail("floor tag");
    } else {
      // The tag is wrong (the input is not a box): the check's cost is what is timed.
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
      // The result goes to DoNotOptimize and not to fail, since a mismatched tag makes this call
      // report failure.
      benchmark::DoNotOptimize(EVP_CipherFinal_ex(ctx, out.data() + len, &len));
    }
    ++iv[11];
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_free(gcm);
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}

void FloorSeal(benchmark::State& state) { Floor(state, true); }
void FloorOpen(benchmark::State& state) { Floor(state, false); }

// Milliseconds suit 64 MiB an iteration, microseconds 1 MiB: at 1 GiB/s they take 62.5 ms and
// about 977 us.
BENCHMARK(StreamSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
