// SPDX-License-Identifier: Apache-2.0
// The pool a session draws its box nonces from: one kernel draw keys a page of keystream and
// each byte is handed out once; a failed refill fails that draw and no later one; and where
// the page cannot be mapped or the kernel cannot wipe it on fork, every draw goes to the
// kernel, as a free function's does. A session's seal behaves alike through it.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/err.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "session/random_pool.h"
#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;
using korvel::RandomPool;

constexpr std::size_t kNonce = 12;

// The kernel's bytes from a seeded generator, so that every draw is told apart by its bytes
// and the kernel calls are counted.
korvel_inject::ByteSource seeded_kernel() {
  auto engine = std::make_shared<std::mt19937_64>(2026);
  return [engine](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((*engine)());
  };
}

std::string drawn(RandomPool& pool, std::size_t n = kNonce) {
  std::string out(n, '\0');
  EXPECT_TRUE(pool.draw(reinterpret_cast<unsigned char*>(&out[0]), n));
  return out;
}

TEST(RandomPool, OneKernelCallServesAPageOfDrawsEachHandedOutOnce) {
  const korvel_inject::Generator kernel(seeded_kernel());
  RandomPool pool;
  std::set<std::string> nonces;
  for (int i = 0; i < 1000; ++i)
    EXPECT_TRUE(nonces.insert(drawn(pool)).second) << "draw " << i << " repeats a nonce";
  // A page holds 341 nonces: 1000 take three pages.
  EXPECT_EQ(3, kernel.draws());
  // A draw larger than the pool serves goes to the kernel whole.
  EXPECT_EQ(RandomPool::kMaxDraw + 1, drawn(pool, RandomPool::kMaxDraw + 1).size());
  EXPECT_EQ(4, kernel.draws());
}

// Each wrapped call of the first draw failed in turn. A kernel before 4.14 refuses
// MADV_WIPEONFORK, a process short of memory gets no page: the pool then keeps nothing and
// each draw is a kernel call of its own. Any other step failed (the kernel's generator, the
// keystream's OpenSSL calls) fails that draw alone, leaves OpenSSL's error queue as it was,
// and the next draw refills.
TEST(RandomPool, EveryFailedStepOfAFirstDraw) {
  for (long k = 1;; ++k) {
    SCOPED_TRACE("failing wrapped call " + std::to_string(k));
    const korvel_inject::Generator kernel(seeded_kernel());
    RandomPool pool;
    std::string failed;
    bool drawn_anyway = false;
    ERR_clear_error();
    {
      const korvel_inject::Counting counting(k);
      unsigned char out[kNonce];
      drawn_anyway = pool.draw(out, kNonce);
      failed = counting.failed();
    }
    if (failed.empty()) break;
    SCOPED_TRACE("failed: " + failed);
    EXPECT_EQ(0u, ERR_peek_error());
    const long before = kernel.draws();
    std::set<std::string> nonces;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(nonces.insert(drawn(pool)).second);
    if (failed == "mmap" || failed == "madvise") {
      EXPECT_TRUE(drawn_anyway);
      EXPECT_EQ(before + 10, kernel.draws()) << "no page, yet not every draw went to the kernel";
    } else {
      EXPECT_FALSE(drawn_anyway);
      EXPECT_EQ(before + 1, kernel.draws()) << "the next draw did not refill the page";
    }
  }
}

TEST(RandomPool, AFailedRefillOfADrawnPageFailsThatDrawOnly) {
  const korvel_inject::Generator kernel(seeded_kernel());
  RandomPool pool;
  for (int i = 0; i < 341; ++i) drawn(pool);  // the first page, drawn dry
  unsigned char out[kNonce];
  {
    const korvel_inject::KernelScope refusing({EIO});
    EXPECT_FALSE(pool.draw(out, kNonce));
  }
  EXPECT_EQ(kNonce, drawn(pool).size());
  EXPECT_EQ(2, kernel.draws());
}

// Through a session: a seal whose nonce cannot be drawn gives the failure signal, leaves no
// part of a box and nothing on the error queue, and the session's next box seals and opens.
TEST(RandomPool, ASessionSealWithoutANonceFailsAndTheNextSeals) {
  const std::string plain = pattern(40), key = pattern(32, 7, 1), aad = "header";
  ks::CipherSession session;
  Bytes box = sentinels(ks::Aes256GcmSealSize(length_of(plain)));
  ERR_clear_error();
  {
    const korvel_inject::KernelScope kernel({EIO});
    EXPECT_EQ(-1, session.Aes256GcmSeal(bytes_of(plain), length_of(plain), bytes_of(aad),
                                        length_of(aad), bytes_of(key), box.data()));
  }
  expect_no_plaintext(box);
  EXPECT_EQ(0u, ERR_peek_error());
  ASSERT_EQ(length_of(plain) + 28,
            session.Aes256GcmSeal(bytes_of(plain), length_of(plain), bytes_of(aad),
                                  length_of(aad), bytes_of(key), box.data()));
  Bytes back(plain.size());
  ASSERT_EQ(length_of(plain), ks::Aes256GcmOpen(box.data(), static_cast<int>(box.size()),
                                                bytes_of(aad), length_of(aad), bytes_of(key),
                                                back.data()));
  EXPECT_EQ(plain, std::string(back.begin(), back.end()));
}

// A nonce draw the kernel answers in part and then fails: the box gets none of the bytes it
// did answer, from the free function (whose nonce is drawn straight into pOut) or a session.
TEST(RandomPool, ANonceDrawThatFailsPartWayLeavesNoneOfItsBytes) {
  const std::string plain = pattern(40), key = pattern(32, 7, 1);
  const korvel_inject::Generator kernel(
      [](unsigned char* out, std::size_t n) { std::memset(out, 0x3c, n); });
  korvel_inject::Kernel short_then_failing;
  short_then_failing.at_most = 5;
  short_then_failing.answers = 1;
  for (const bool on_session : {false, true}) {
    SCOPED_TRACE(on_session ? "session" : "free function");
    ks::CipherSession session;
    Bytes box = sentinels(ks::Aes256GcmSealSize(length_of(plain)));
    const long before = kernel.draws();
    int r = 0;
    {
      const korvel_inject::KernelScope kernel_scope(short_then_failing);
      r = on_session ? session.Aes256GcmSeal(bytes_of(plain), length_of(plain), nullptr, 0,
                                             bytes_of(key), box.data())
                     : ks::Aes256GcmSeal(bytes_of(plain), length_of(plain), nullptr, 0,
                                         bytes_of(key), box.data());
    }
    EXPECT_EQ(-1, r);
    EXPECT_EQ(before + 1, kernel.draws()) << "the kernel gave no short answer";
    expect_no_plaintext(box);
  }
}

}  // namespace
