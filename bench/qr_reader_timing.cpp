// SPDX-License-Identifier: Apache-2.0
// Does QRCodeDecrypt's time tell one refusal from another? A dudect-style comparison: good
// tokens, tokens with a bad padding block and tokens with bad filler, interleaved in a random
// order on one pinned core, each call timed alone. Prints each class's median and spread and
// Welch's t between the classes (after cropping the slowest tenth of each, as dudect does):
// |t| above about 4.5 means the two classes' times differ.
//   qr_reader_timing [CALLS_PER_CLASS] [CPU]        (default 300000, the current CPU)
#include <KorvelSecurity.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace ks = KorvelSecurity;

using korvel_test::kFixedIv;
using korvel_test::to_hex;

// A token for block under key_text and salt, sealed with the buffer cipher: with a block that
// QRCodeEncrypt never makes (bad filler), its padding is still good.
std::string seal_block(const std::string& key_text, const std::string& salt,
                       const std::string& block) {
  const std::string key = ks::HmacSHA256Encrypt(key_text, salt).substr(0, 32);
  unsigned char cipher[32];
  const int n =
      ks::Aes256Encrypt(reinterpret_cast<const unsigned char*>(block.data()), 16,
                        reinterpret_cast<const unsigned char*>(key.data()), kFixedIv, cipher);
  return n == 32 ? to_hex(cipher, 32) : "";
}

struct Stats {
  double median, p25, p75, mean, variance;
  std::size_t n;
};

Stats stats_of(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  Stats s{};
  s.median = t[t.size() / 2];
  s.p25 = t[t.size() / 4];
  s.p75 = t[3 * t.size() / 4];
  t.resize(t.size() * 9 / 10);  // the slowest tenth: interrupts, migrations, cache misses
  for (double x : t) s.mean += x;
  s.mean /= static_cast<double>(t.size());
  for (double x : t) s.variance += (x - s.mean) * (x - s.mean);
  s.variance /= static_cast<double>(t.size() - 1);
  s.n = t.size();
  return s;
}

double welch_t(const Stats& a, const Stats& b) {
  return (a.mean - b.mean) /
         std::sqrt(a.variance / static_cast<double>(a.n) + b.variance / static_cast<double>(b.n));
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 300000;
  const int cpu = argc > 2 ? std::atoi(argv[2]) : sched_getcpu();
  if (calls <= 0 || cpu < 0) {
    std::fprintf(stderr, "usage: qr_reader_timing [CALLS_PER_CLASS] [CPU]\n");
    return 2;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("qr_reader_timing: sched_setaffinity");
    return 2;
  }

  const std::string key_text = "timing key text";
  std::string salt;
  const std::string good = ks::QRCodeEncrypt(key_text, "CODE1234", salt);
  // The last byte of the first block flipped: the padding block ends in 0x11.
  std::string bad_padding = good;
  bad_padding[31] = bad_padding[31] == '0' ? '1' : '0';
  // Good padding, and filler whose first character is not a code character.
  const std::string bad_filler = seal_block(key_text, salt, "CODE1234!fIlLer8");
  const std::array<std::string, 3> tokens = {good, bad_padding, bad_filler};
  const std::array<const char*, 3> names = {"good", "bad padding", "bad filler"};
  const std::array<std::string, 3> expected = {"CODE1234", "", ""};
  for (std::size_t c = 0; c < tokens.size(); ++c) {
    if (ks::QRCodeDecrypt(key_text, salt, tokens[c]) != expected[c]) {
      std::fprintf(stderr, "the %s token does not give the expected result\n", names[c]);
      return 1;
    }
  }

  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < 3; ++c) order.insert(order.end(), static_cast<std::size_t>(calls), c);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(20261225));
  std::array<std::vector<double>, 3> times;
  for (auto& t : times) t.reserve(static_cast<std::size_t>(calls));
  std::size_t wrong = 0;
  for (std::size_t c : order) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string code = ks::QRCodeDecrypt(key_text, salt, tokens[c]);
    const auto t1 = std::chrono::steady_clock::now();
    wrong += code != expected[c];
    times[c].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  if (wrong != 0) return 1;

  std::array<Stats, 3> s;
  std::printf("QRCodeDecrypt on CPU %d, %ld calls per class, interleaved\n", cpu, calls);
  std::printf("%-12s %10s %10s %10s %12s\n", "class", "median ns", "p25 ns", "p75 ns",
              "mean ns (90%)");
  for (std::size_t c = 0; c < 3; ++c) {
    s[c] = stats_of(times[c]);
    std::printf("%-12s %10.0f %10.0f %10.0f %12.1f\n", names[c], s[c].median, s[c].p25, s[c].p75,
                s[c].mean);
  }
  std::printf(
      "Welch t: bad padding vs bad filler %.1f, good vs bad padding %.1f, good vs bad "
      "filler %.1f\n",
      welch_t(s[1], s[2]), welch_t(s[0], s[1]), welch_t(s[0], s[2]));
  return 0;
}
