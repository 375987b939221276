// SPDX-License-Identifier: Apache-2.0
// Where a session's key lives after later calls, by a scan of every writable mapping of the
// process: the header says each context's key and schedule stay until that context is keyed
// with another key, the session is cleared, another session is moved over it, or it is
// destroyed, and nowhere else after a call returns. The scan looks for the key's first 16
// bytes as they are (the session's copy, an AES-NI schedule) and as 32-bit words in host
// order (the C implementation's schedule). The test holds the key only masked, and unmasks
// it into a buffer that it wipes once the call is made, so the scan meets no copy of its own.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr unsigned char kMask = 0xA7;

// A key as the test keeps it: every byte xored with kMask.
struct MaskedKey {
  unsigned char masked[32];
};

MaskedKey masked_key(unsigned seed) {
  MaskedKey k;
  // No zero byte and no byte of a plain pattern: it doubles as a key text.
  for (unsigned i = 0; i < 32; ++i)
    k.masked[i] = static_cast<unsigned char>((0x41 + (i * 7 + seed * 13) % 60) ^ kMask);
  return k;
}

// The key unmasked for the one call that needs it, wiped when the scope ends.
class Unmasked {
 public:
  explicit Unmasked(const MaskedKey& k) {
    // A byte at a time, so that no vector register holds the key: under valgrind the
    // registers are memory of the process, which the scan reads.
    for (unsigned i = 0; i < 32; ++i) {
      auto byte = static_cast<unsigned char>(k.masked[i] ^ kMask);
      __asm__("" : "+r"(byte));
      bytes_[i] = byte;
    }
    bytes_[32] = 0;
  }
  ~Unmasked() { OPENSSL_cleanse(bytes_, sizeof bytes_); }
  Unmasked(const Unmasked&) = delete;
  Unmasked& operator=(const Unmasked&) = delete;
  const unsigned char* get() const { return bytes_; }

 private:
  unsigned char bytes_[33];
};

// Whether 16 bytes at p are the key's first 16 in either form; order[i] is the key byte
// expected at p[i].
bool matches_at(const unsigned char* p, const MaskedKey& k, const unsigned* order) {
  for (unsigned i = 0; i < 16; ++i)
    if ((p[i] ^ kMask) != k.masked[order[i]]) return false;
  return true;
}

// The memory is read through /proc/self/mem, as another process would read it: a sanitizer's
// instrumentation and valgrind see a read by the kernel into this buffer, not the program
// reading freed or protected bytes. The buffer is left out of the scan and wiped after it.
constexpr unsigned long kWindow = 1ul << 20;
unsigned char g_chunk[kWindow + 16];

bool chunk_holds(std::size_t n, const MaskedKey& k) {
  static const unsigned kAsIs[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static const unsigned kWords[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
  for (std::size_t i = 0; i + 16 <= n; ++i)
    if (matches_at(g_chunk + i, k, kAsIs) || matches_at(g_chunk + i, k, kWords)) return true;
  return false;
}

// Whether the window [at, at + kWindow) of [from, to) holds the key, read with the 15 bytes
// after it, so that a key across two windows is seen. Pages never touched are skipped: they
// hold zeros, and reading them would make them.
bool window_holds(int mem, unsigned long at, unsigned long to, const MaskedKey& k) {
  const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  const unsigned long end = std::min(to, at + kWindow);
  const unsigned long first = at & ~(page - 1);
  unsigned char resident[kWindow / 4096 + 2] = {};
  if (mincore(reinterpret_cast<void*>(first), end - first, resident) == 0) {
    bool any = false;
    for (unsigned long i = 0; i < (end - first + page - 1) / page; ++i) any |= resident[i] & 1;
    if (!any) return false;
  }
  const unsigned long read_to = std::min(to, end + 15);
  const ssize_t n = pread(mem, g_chunk, read_to - at, static_cast<off_t>(at));
  return n > 0 && chunk_holds(static_cast<std::size_t>(n), k);
}

// Whether any writable mapping of the process holds the key in either form. Mappings of a
// terabyte or more are a sanitizer's shadow, which holds no data of the program.
bool memory_holds(const MaskedKey& k) {
  constexpr unsigned long kShadowSize = 1ul << 40;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  const int mem = open("/proc/self/mem", O_RDONLY);
  EXPECT_NE(nullptr, maps);
  EXPECT_NE(-1, mem);
  if (maps == nullptr || mem < 0) return false;
  const auto chunk_from = reinterpret_cast<unsigned long>(g_chunk);
  const auto chunk_to = chunk_from + sizeof g_chunk;
  std::vector<std::pair<unsigned long, unsigned long>> pieces;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r' ||
        perms[1] != 'w' || to - from >= kShadowSize)
      continue;
    if (chunk_from >= to || chunk_to <= from) {
      pieces.emplace_back(from, to);
      continue;
    }
    if (from < chunk_from) pieces.emplace_back(from, chunk_from);
    if (chunk_to < to) pieces.emplace_back(chunk_to, to);
  }
  std::fclose(maps);
  bool found = false;
  for (const auto& [from, to] : pieces)
    for (unsigned long at = from; at < to && !found; at += kWindow)
      found = window_holds(mem, at, to, k);
  close(mem);
  OPENSSL_cleanse(g_chunk, sizeof g_chunk);
  return found;
}

const std::string kPlain = pattern(40, 31, 9);
const std::string kIv = pattern(16, 3, 4);
const MaskedKey kKey = masked_key(1);
const MaskedKey kOtherKey = masked_key(2);

int buffer_encrypt_under(ks::CipherSession* s, const MaskedKey& k, int len = 40) {
  unsigned char out[64];
  const Unmasked key(k);
  return s ? s->Aes256Encrypt(bytes_of(kPlain), len, key.get(), bytes_of(kIv), out)
           : ks::Aes256Encrypt(bytes_of(kPlain), len, key.get(), bytes_of(kIv), out);
}

std::string text_encrypt_under(ks::CipherSession* s, const MaskedKey& k) {
  const Unmasked key(k);
  return s ? s->AesEncrypt(bytes_of(kPlain), length_of(kPlain), key.get())
           : ks::AesEncrypt(bytes_of(kPlain), length_of(kPlain), key.get());
}

// What follows the call that keyed a session's AES-256 encryption context with kKey, and
// whether the key may still be found after it, as the header's lifetime says.
struct Later : NamedRow {
  std::function<void(ks::CipherSession&)> run;
  bool kept;
};

const Later kLater[] = {
    {"Nothing", [](ks::CipherSession&) {}, true},
    {"OtherAlgorithm", [](ks::CipherSession& s) { text_encrypt_under(&s, kOtherKey); }, true},
    {"OtherDirectionUnderAnotherKey",
     [](ks::CipherSession& s) {
       unsigned char out[64];
       const Unmasked key(kOtherKey);
       s.AES256Decrypt(bytes_of(kPlain), 32, key.get(), bytes_of(kIv), out);
     },
     true},
    {"RefusedBeforeKeying",
     [](ks::CipherSession& s) {
       unsigned char out[64];
       int n = 0;
       const Unmasked key(kOtherKey);
       EXPECT_EQ(-1, s.Aes256Encrypt(bytes_of(kPlain), -1, key.get(), bytes_of(kIv), out));
       EXPECT_EQ(-1, s.AES256Decrypt(bytes_of(kPlain), 17, key.get(), bytes_of(kIv), out));
       EXPECT_EQ(-1, s.AesDecrypt(bytes_of("not Base64!"), 11, key.get(), out, &n));
       EXPECT_EQ("", s.QRCodeDecrypt("key text", "bad salt", std::string(64, '0')));
     },
     true},
    {"SameKeyAgain", [](ks::CipherSession& s) { buffer_encrypt_under(&s, kKey); }, true},
    {"MovedAwayAndBack",
     [](ks::CipherSession& s) {
       ks::CipherSession taken(std::move(s));
       s = std::move(taken);  // back, without a copy on the way
     },
     true},
    {"AnotherKeyInTheSameContext",
     [](ks::CipherSession& s) { EXPECT_EQ(48, buffer_encrypt_under(&s, kOtherKey)); }, false},
    {"Clear", [](ks::CipherSession& s) { s.Clear(); }, false},
    {"EmptySessionMovedOverIt", [](ks::CipherSession& s) { s = ks::CipherSession(); }, false},
    {"AnotherSessionMovedOverIt",
     [](ks::CipherSession& s) {
       ks::CipherSession other;
       text_encrypt_under(&other, kOtherKey);
       s = std::move(other);
     },
     false},
    {"MovedToASessionDestroyedSince",
     [](ks::CipherSession& s) { ks::CipherSession taken(std::move(s)); }, false},
};

class Residue : public testing::TestWithParam<Later> {};

// The scan itself: it finds a key the test unmasks into memory of its own, and no longer once
// that is wiped; and no key after a free function's call.
TEST(ResidueScan, SeesAKeyInMemoryAndNoneAfterFreeCalls) {
  {
    const Unmasked key(kKey);
    EXPECT_TRUE(memory_holds(kKey));
  }
  EXPECT_FALSE(memory_holds(kKey));
  ASSERT_EQ(48, buffer_encrypt_under(nullptr, kKey));
  ASSERT_FALSE(text_encrypt_under(nullptr, kKey).empty());
  EXPECT_FALSE(memory_holds(kKey)) << "a free function left the key behind";
}

TEST_P(Residue, TheKeyStaysExactlyAsLongAsTheHeaderSays) {
  const Later& later = GetParam();
  ks::CipherSession session;
  ASSERT_EQ(48, buffer_encrypt_under(&session, kKey));
  ASSERT_TRUE(memory_holds(kKey)) << "the scan cannot see this build's key or schedule";
  later.run(session);
  EXPECT_EQ(later.kept, memory_holds(kKey));
}

// The AES-128 key of a key text is held alike, by the text cipher's own contexts.
TEST(Residue, ATextKeyStaysThroughBufferCallsAndGoesWithClear) {
  ks::CipherSession session;
  ASSERT_FALSE(text_encrypt_under(&session, kKey).empty());
  EXPECT_TRUE(memory_holds(kKey));
  ASSERT_EQ(48, buffer_encrypt_under(&session, kOtherKey));
  EXPECT_TRUE(memory_holds(kKey));
  session.Clear();
  EXPECT_FALSE(memory_holds(kKey));
}

INSTANTIATE_TEST_SUITE_P(AfterEachKindOfCall, Residue, testing::ValuesIn(kLater), RowName());

}  // namespace
