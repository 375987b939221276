// SPDX-License-Identifier: Apache-2.0
// Secrets held on the stack during a call are wiped before it returns. Each call runs on a
// stack of the test's own (makecontext), painted before the call and scanned whole after it
// for any 8 consecutive bytes of each secret: the key text's copy, the key and code copies the
// by-value parameters are, the raw MAC, the token's derived key and block, the generator's
// unused margin. A control copy left unwiped on purpose must be found, so the scan is known to
// see; a wiped one must not.
//
// What the scan cannot judge, and how the test keeps out of its way:
//  - A copy the code leaves in a frame that a later call at the same depth overwrites is gone
//    before the scan; the secrets above live in the public functions' own frames, which the
//    jobs leave as they are (see result_into).
//  - The dynamic linker's lazy resolver saves the vector registers on the stack the first time
//    a function is called through the PLT, and in the middle of a call those may hold key
//    bytes no wipe in the code reaches. The library and this program are linked with -z now,
//    which binds every call at load time: without it the unwiped-control check below fails
//    whenever OPENSSL_cleanse is first bound inside it.
//  - Copies inside OpenSSL's own frames are OpenSSL's. The AES routines keep their state in
//    registers and in the contexts, which their free functions cleanse; the SHA-256 routines
//    do so with the SHA extensions, but the others leave the message schedule of each block
//    (the words of the MAC's inner digest among them) in their frames, and OpenSSL's EVP
//    HMAC leaves the inner digest in its own: the MAC wipes the stack below it after its
//    OpenSSL calls. OpenSSL picks its routine by CPU, and OPENSSL_ia32cap makes it take
//    another: the suite runs this program under each (tests/lib/CMakeLists.txt).
//
// Plain builds only: under AddressSanitizer locals live on fake stacks the scan does not see,
// and the sanitizers do not follow a switch to a stack of the program's own.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KORVEL_HAVE_VALGRIND 1
#endif
#endif

#include "cipher/hkdf.h"
#include "digest/hashes.h"
#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr std::size_t kStackSize = 256 * 1024;
constexpr unsigned char kPaint = 0xEE;
alignas(64) unsigned char g_stack[kStackSize];
ucontext_t g_caller, g_callee;
const std::function<void()>* g_job = nullptr;

// The job's frames start 4 KiB below the stack's top: what runs after the job returns (the
// switch back, in the C library) writes near the top and would hide a copy left there.
// While a job runs, operator delete keeps the blocks (the by-value arguments' copies among
// them) for run_on_own_stack to free after the scan: free() itself would run over the returned
// function's frame. The replacements exist only where the scan runs, the plain build.
bool g_defer_frees = false;
void* g_deferred[256];
std::size_t g_deferred_count = 0;

void free_deferred() {
  for (std::size_t i = 0; i < g_deferred_count; ++i) std::free(g_deferred[i]);
  g_deferred_count = 0;
}

void run_job() {
  unsigned char headroom[4096];
  asm volatile("" : : "r"(headroom) : "memory");
  (*g_job)();
  asm volatile("" : : "r"(headroom) : "memory");
}

// Runs job on the painted stack and comes back when it returns.
void run_on_own_stack(const std::function<void()>& job) {
  free_deferred();  // the previous job's, scanned by now
  std::memset(g_stack, kPaint, sizeof g_stack);
  g_job = &job;
  ASSERT_EQ(0, getcontext(&g_callee));
  g_callee.uc_stack.ss_sp = g_stack;
  g_callee.uc_stack.ss_size = sizeof g_stack;
  g_callee.uc_link = &g_caller;
  makecontext(&g_callee, run_job, 0);
#ifdef KORVEL_HAVE_VALGRIND
  const unsigned id = VALGRIND_STACK_REGISTER(g_stack, g_stack + sizeof g_stack);
#endif
  g_defer_frees = true;
  const int switched = swapcontext(&g_caller, &g_callee);
  g_defer_frees = false;
  ASSERT_EQ(0, switched);
#ifdef KORVEL_HAVE_VALGRIND
  VALGRIND_STACK_DEREGISTER(id);
  // Memcheck marks the frames that returned as inaccessible; the scan reads them on purpose.
  VALGRIND_MAKE_MEM_DEFINED(g_stack, sizeof g_stack);
#endif
}

// Where a run of `width` consecutive bytes of secret lies on the stack, or -1.
long found_at(const std::string& secret, std::size_t width = 8) {
  const std::string stack(reinterpret_cast<const char*>(g_stack), sizeof g_stack);
  for (std::size_t i = 0; i + width <= secret.size(); ++i) {
    const std::size_t at = stack.find(secret.substr(i, width));
    if (at != std::string::npos) return static_cast<long>(at);
  }
  return -1;
}

struct Secret {
  std::string what;
  std::string bytes;
};

void expect_wiped(const std::vector<Secret>& secrets) {
  for (const Secret& s : secrets) {
    ASSERT_GE(s.bytes.size(), 8u) << s.what;
    const long at = found_at(s.bytes);
    EXPECT_EQ(-1, at) << s.what << " left on the stack, " << static_cast<long>(kStackSize) - at
                      << " bytes below its top";
  }
}

// What runs on the stack after a public function returns overwrites its frame, and would hide
// a copy left there. So the jobs pass pointers and strings, whose frees are put off until the
// job is over (below), and construct the results straight into storage off the scanned
// stack: the function's frame stays as it left it, and the only copies on the stack are the
// library's.
alignas(std::string) unsigned char g_result_slot[sizeof(std::string)];
template <typename F>
void result_into(F&& f) {
  ::new (static_cast<void*>(g_result_slot)) std::string(f());
}
std::string take_result() {
  std::string* p = std::launder(reinterpret_cast<std::string*>(g_result_slot));
  std::string r = std::move(*p);
  p->~basic_string();
  return r;
}

// The generator's bytes for the calls below: accepted bytes first, then a margin the code does
// not use and must wipe.
const std::string kMarginBytes = "\x8d\x13\xc7\x5e\x21\xb4\x6a\xf0\x39\x92";
std::string g_drawn;  // what the generator handed out
korvel_inject::ByteSource scripted(std::size_t used) {
  return [used](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = i < used
                   ? static_cast<unsigned char>((i * 53 + 7) % 248)
                   : static_cast<unsigned char>(kMarginBytes[(i - used) % kMarginBytes.size()]);
    g_drawn.assign(reinterpret_cast<const char*>(out), n);
  };
}

const std::string kPlain = "stack-wipe plaintext of 40 bytes, secret";
const std::string kTextKey = "Stack key text!!";  // 16 bytes: short enough for inline storage
const std::string kKey = pattern(32, 97, 5);
const std::string kIv = pattern(16, 3, 1);
unsigned char g_out[256];

// The control: a copy of the secret in a local array, kept alive by the empty asm statement
// that may read it, and left there or wiped.
const std::string kControl = "control secret, never wiped";
__attribute__((noinline)) void KeepCopy(bool wipe) {
  unsigned char copy[32];
  std::memcpy(copy, kControl.data(), kControl.size());
  asm volatile("" : : "r"(copy) : "memory");
  if (wipe) OPENSSL_cleanse(copy, sizeof copy);
  asm volatile("" : : "r"(copy) : "memory");
}

class StackWipe : public testing::Test {
 protected:
  void TearDown() override { free_deferred(); }
  void SetUp() override {
#ifdef KORVEL_SANITIZED
    GTEST_SKIP() << "the stack scan proves nothing in a sanitizer build";
#endif
  }
};

TEST_F(StackWipe, ScanFindsAnUnwipedControlCopy) {
  run_on_own_stack([] { KeepCopy(false); });
  EXPECT_NE(-1, found_at(kControl));
  run_on_own_stack([] { KeepCopy(true); });
  EXPECT_EQ(-1, found_at(kControl));
}

TEST_F(StackWipe, TextCipher) {
  run_on_own_stack([] {
    result_into([] {
      return ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey));
    });
  });
  const std::string text = take_result();
  expect_wiped(
      {{"AesEncrypt: the key text's copy", kTextKey}, {"AesEncrypt: the plaintext", kPlain}});

  int n = 0;
  run_on_own_stack([&] {
    ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(kTextKey.c_str()), g_out, &n);
  });
  ASSERT_EQ(length_of(kPlain), n);
  expect_wiped(
      {{"AesDecrypt: the key text's copy", kTextKey}, {"AesDecrypt: the plaintext", kPlain}});
}

TEST_F(StackWipe, BufferCipher) {
  int n = 0;
  run_on_own_stack([&] {
    n = ciphers().Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey), bytes_of(kIv),
                                g_out);
  });
  ASSERT_EQ(48, n);
  expect_wiped({{"Aes256Encrypt: the key", kKey}, {"Aes256Encrypt: the plaintext", kPlain}});
  const std::string cipher = string_of(g_out, 48);
  run_on_own_stack([&] {
    n = ciphers().AES256Decrypt(bytes_of(cipher), 48, bytes_of(kKey), bytes_of(kIv), g_out);
  });
  ASSERT_EQ(length_of(kPlain), n);
  expect_wiped({{"AES256Decrypt: the key", kKey}, {"AES256Decrypt: the plaintext", kPlain}});
}

// SHA-256 of the bytes, through EVP (not a wrapped call).
std::string sha256(const std::string& bytes) {
  unsigned char out[32];
  unsigned int n = 0;
  EXPECT_EQ(1, EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr));
  return string_of(out, 32);
}

std::string xor_bytes(std::string bytes, unsigned char pad) {
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ pad);
  return bytes;
}

// The SHA-256 round constants (FIPS 180-4, 4.2.2).
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The blocks SHA-256 hashes for the message: it, 0x80, zeros, its length in bits.
std::vector<std::string> sha256_blocks(std::string message) {
  const std::uint64_t bits = 8 * static_cast<std::uint64_t>(message.size());
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < message.size(); at += 64) blocks.push_back(message.substr(at, 64));
  return blocks;
}

// Words 16-63 of a block's message schedule (FIPS 180-4, 6.2.2), each of which depends on
// the block's secret bytes, as 32-bit words in host order: plain, as the x86-64 integer code
// keeps its last 16 on the stack, or with the round constants added, as the SSSE3, AVX and
// AVX2 code stores them for the rounds to read. Words 0-15 are left out: the block's public
// parts (zero padding, the length) are whole words of them, and would match anywhere.
std::string schedule_words(const std::string& block, bool with_constants) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    w[t] = 0;
    for (int i = 0; i < 4; ++i)
      w[t] = (w[t] << 8) | static_cast<unsigned char>(block[static_cast<std::size_t>(4 * t + i)]);
  }
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = s1 + w[t - 7] + s0 + w[t - 16];
  }
  std::string words;
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t v = with_constants ? w[t] + kRoundConstants[t] : w[t];
    words.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return words;
}

// The schedules of the blocks SHA-256 hashes for data.
void add_schedules(std::vector<Secret>& secrets, const std::string& what, const std::string& data) {
  const std::vector<std::string> blocks = sha256_blocks(data);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (bool with_constants : {false, true})
      secrets.push_back({what + ", block " + std::to_string(i) +
                             (with_constants ? ": schedule with constants" : ": schedule"),
                         schedule_words(blocks[i], with_constants)});
}

// The schedules of every block the MAC of message under key hashes: a long key's own hash,
// then each pass, the key's pad first, then the message or the inner digest. A block routine
// without the SHA extensions leaves them in its frame, which the library wipes.
std::vector<Secret> mac_schedules(const std::string& what, const std::string& message,
                                  const std::string& key) {
  std::vector<Secret> secrets;
  if (key.size() > 64) add_schedules(secrets, what + ": the long key's hash", key);
  std::string block = key.size() > 64 ? sha256(key) : key;
  block.resize(64, '\0');
  const std::string inner = sha256(xor_bytes(block, 0x36) + message);
  add_schedules(secrets, what + ": the inner pass", xor_bytes(block, 0x36) + message);
  add_schedules(secrets, what + ": the outer pass", xor_bytes(block, 0x5c) + inner);
  return secrets;
}

std::vector<Secret> operator+(std::vector<Secret> a, const std::vector<Secret>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(StackWipe, Mac) {
  // Short strings: the parameters' inline storage is the library's copy.
  const std::string message = "short message", key = "short MAC key";
  run_on_own_stack([&] { result_into([&] { return ks::HmacSHA256Encrypt(message, key); }); });
  const std::string mac = from_hex(take_result());
  ASSERT_EQ(32u, mac.size());
  expect_wiped(std::vector<Secret>{{"HmacSHA256Encrypt: the message's copy", message},
                                   {"HmacSHA256Encrypt: the key's copy", key},
                                   {"HmacSHA256Encrypt: the raw MAC", mac}} +
               mac_schedules("HmacSHA256Encrypt", message, key));
}

TEST_F(StackWipe, MacCheck) {
  const std::string message = "short message", key = "short MAC key";
  const std::string mac_hex = ks::HmacSHA256Encrypt(message, key);
  bool ok = false;
  run_on_own_stack([&] { ok = ks::HmacSHA256Verify(message, key, mac_hex); });
  ASSERT_TRUE(ok);
  expect_wiped(std::vector<Secret>{{"HmacSHA256Verify: the message's copy", message},
                                   {"HmacSHA256Verify: the key's copy", key},
                                   {"HmacSHA256Verify: the raw MAC", from_hex(mac_hex)}} +
               mac_schedules("HmacSHA256Verify", message, key));
}

// The stream's state is on the heap (the wipe test scans that); its key copy, pads and
// inner digest pass through the stack, and so does the hashing of a key longer than a block,
// which is judged right after the stream is made: a stream may wait long for its input, and
// the wipes of the later steps would hide what the making left.
alignas(ks::DigestStream) unsigned char g_stream_slot[sizeof(ks::DigestStream)];

TEST_F(StackWipe, MacStream) {
  for (const std::string& key : {std::string("short MAC key"), pattern(100, 13, 5)}) {
    SCOPED_TRACE(key.size());
    const std::string mac_hex = ks::HmacSHA256Encrypt(kPlain, key);
    ks::DigestStream* stream = nullptr;
    run_on_own_stack([&] {
      stream = ::new (static_cast<void*>(g_stream_slot))
          ks::DigestStream(ks::DigestStream::HmacSHA256(key));
    });
    std::vector<Secret> made = {{"DigestStream: the key's copy", key}};
    if (key.size() > 64) add_schedules(made, "DigestStream: the long key's hash", key);
    expect_wiped(made);

    run_on_own_stack([&] {
      result_into([&] {
        stream->Update(kPlain.data(), kPlain.size());
        return stream->Final();
      });
    });
    ASSERT_EQ(mac_hex, take_result());
    std::string block = key.size() > 64 ? sha256(key) : key;
    block.resize(64, '\0');
    expect_wiped(std::vector<Secret>{{"DigestStream: the inner pad", xor_bytes(block, 0x36)},
                                     {"DigestStream: the outer pad", xor_bytes(block, 0x5c)},
                                     {"DigestStream: the raw MAC", from_hex(mac_hex)}} +
                 mac_schedules("DigestStream", kPlain, key));
    stream->~DigestStream();
  }
}

TEST_F(StackWipe, GcmBox) {
  int n = 0;
  run_on_own_stack([&] {
    n = ks::Aes256GcmSeal(bytes_of(kPlain), length_of(kPlain), bytes_of(kIv), 16, bytes_of(kKey),
                          g_out);
  });
  ASSERT_EQ(length_of(kPlain) + 28, n);
  expect_wiped({{"Aes256GcmSeal: the key", kKey}, {"Aes256GcmSeal: the plaintext", kPlain}});
  const std::string box = string_of(g_out, n);
  run_on_own_stack([&] {
    n = ks::Aes256GcmOpen(bytes_of(box), length_of(box), bytes_of(kIv), 16, bytes_of(kKey), g_out);
  });
  ASSERT_EQ(length_of(kPlain), n);
  expect_wiped({{"Aes256GcmOpen: the key", kKey}, {"Aes256GcmOpen: the plaintext", kPlain}});
}

// A stream sealed and opened whole on the scanned stack: the key, the plaintext and the
// segments' key (derived here again from the header's salt, to be looked for) are wiped.
TEST_F(StackWipe, Stream) {
  bool ok = false;
  std::size_t n = 0, m = 0;
  run_on_own_stack([&] {
    ks::StreamSealer sealer(ks::StreamSegment::k4KiB);
    ok = sealer.Begin(bytes_of(kKey), bytes_of(kIv), 16, g_out) &&
         sealer.Update(bytes_of(kPlain), kPlain.size(), g_out + 40, &n) &&
         sealer.Final(g_out + 40 + n, &m);
  });
  ASSERT_TRUE(ok);
  const std::string stream = string_of(g_out, static_cast<int>(40 + n + m));
  std::string derived(32, '\0');
  ASSERT_TRUE(korvel::hkdf(korvel::StreamHash::sha256, bytes_of(kKey), 32, bytes_of(stream) + 1,
                           32, bytes_of(kIv), 16, bytes_of(derived), 32));
  expect_wiped({{"StreamSealer: the key", kKey},
                {"StreamSealer: the plaintext", kPlain},
                {"StreamSealer: the segments' key", derived}});
  run_on_own_stack([&] {
    ks::StreamOpener opener(ks::StreamSegment::k4KiB);
    ok = opener.Begin(bytes_of(kKey), bytes_of(kIv), 16) &&
         opener.Update(bytes_of(stream), stream.size(), g_out, &n) && opener.Final(g_out + n, &m);
  });
  ASSERT_TRUE(ok);
  ASSERT_EQ(kPlain, string_of(g_out, static_cast<int>(n + m)));
  expect_wiped({{"StreamOpener: the key", kKey},
                {"StreamOpener: the plaintext", kPlain},
                {"StreamOpener: the segments' key", derived}});
}

#ifdef KORVEL_WRAP_LOWLEVEL_HASHES
// A SHA-256 context keeps the digest as eight 32-bit words in host order.
std::string host_words(std::string digest) {
  for (std::size_t i = 0; i + 4 <= digest.size(); i += 4) std::reverse(&digest[i], &digest[i + 4]);
  return digest;
}
#endif

// The MAC's own buffers, in the frame of the internal function that holds them: the key
// padded to a block and XORed with each pad, the inner digest, and the hashing context,
// which on the low-level path ends holding the MAC as the hash's words in host order. Keys
// up to a block and longer than one (hashed first, in a context of its own). On the EVP path
// the context is OpenSSL's, on the heap; the inner digest, which OpenSSL's HMAC_Final (3.0)
// leaves unwiped in its own frame, is gone with the stack the MAC ran on.
TEST_F(StackWipe, MacInternals) {
  const std::string message = "MAC message";
  for (const std::string& key : {pattern(20, 11, 7), pattern(100, 13, 5)}) {
    SCOPED_TRACE(key.size());
    unsigned char mac[32];
    bool ok = false;
    run_on_own_stack([&] {
      ok = korvel::hmac_sha256(message.data(), message.size(), key.data(), key.size(), mac);
    });
    ASSERT_TRUE(ok);
    std::string block = key.size() > 64 ? sha256(key) : key;
    block.resize(64, '\0');
    const std::string inner = sha256(xor_bytes(block, 0x36) + message);
    ASSERT_EQ(to_hex(sha256(xor_bytes(block, 0x5c) + inner)), to_hex(string_of(mac, 32)));
    const std::string used = key.size() > 64 ? block.substr(0, 32) : key;
    std::vector<Secret> secrets =
        std::vector<Secret>{{"hmac_sha256: the key, or its hash, padded", used},
                            {"hmac_sha256: the inner pad", xor_bytes(used, 0x36)},
                            {"hmac_sha256: the outer pad", xor_bytes(used, 0x5c)},
                            {"hmac_sha256: the inner digest", inner}} +
        mac_schedules("hmac_sha256", message, key);
#ifdef KORVEL_WRAP_LOWLEVEL_HASHES
    secrets.push_back({"hmac_sha256: the context's hash words", host_words(string_of(mac, 32))});
    if (key.size() > 64)
      secrets.push_back({"sha256 of the long key: the context's hash words", host_words(used)});
#endif
    expect_wiped(secrets);
  }
}

// The low-level digests keep their context on the stack, and it ends holding the digest as
// the hash's words in host order: the hash of a long MAC key is a secret, so the context is
// wiped whatever the caller does after. On the EVP path the context is OpenSSL's, on the heap.
TEST_F(StackWipe, DigestContext) {
#ifndef KORVEL_WRAP_LOWLEVEL_HASHES
  GTEST_SKIP() << "the digests' contexts are on the heap on the EVP path";
#else
  const std::string secret = pattern(100, 13, 5);
  unsigned char digest[32];
  bool ok = false;
  run_on_own_stack([&] { ok = korvel::sha256(secret.data(), secret.size(), digest); });
  ASSERT_TRUE(ok);
  ASSERT_EQ(to_hex(sha256(secret)), to_hex(string_of(digest, 32)));
  expect_wiped({{"sha256: the context's hash words", host_words(string_of(digest, 32))}});
  // MD5 keeps its words in the digest's own byte order.
  run_on_own_stack([&] { ok = korvel::md5(secret.data(), secret.size(), digest); });
  ASSERT_TRUE(ok);
  expect_wiped({{"md5: the context's hash words", string_of(digest, 16)}});
  run_on_own_stack([&] { ok = korvel::sha1(secret.data(), secret.size(), digest); });
  ASSERT_TRUE(ok);
  expect_wiped({{"sha1: the context's hash words", host_words(string_of(digest, 20))}});
#endif
}

TEST_F(StackWipe, RandCode) {
  const korvel_inject::Generator generator(scripted(8));
  run_on_own_stack([] { result_into([] { return ks::RandCode(8); }); });
  const std::string code = take_result();
  ASSERT_EQ(8u, code.size());
  ASSERT_GT(g_drawn.size(), 8u);
  expect_wiped({{"RandCode: the code's copy", code},
                {"RandCode: the generator's margin", g_drawn.substr(8)}});
}

TEST_F(StackWipe, QrToken) {
  const korvel_inject::Generator generator(scripted(16));
  const std::string key_text = "short key text";
  const std::string code = "SECRET42";
  std::string salt;
  run_on_own_stack(
      [&] { result_into([&] { return ciphers().QRCodeEncrypt(key_text, code, salt); }); });
  const std::string token = take_result();
  ASSERT_EQ(64u, token.size());
  ASSERT_GT(g_drawn.size(), 16u);

  const std::string mac_hex = ks::HmacSHA256Encrypt(key_text, salt);
  const std::string cipher = from_hex(token);
  unsigned char block[48];
  ASSERT_EQ(16, ciphers().AES256Decrypt(bytes_of(cipher), 32, bytes_of(mac_hex.substr(0, 32)),
                                        kFixedIv, block));
  expect_wiped(std::vector<Secret>{{"QRCodeEncrypt: the key text's copy", key_text},
                                   {"QRCodeEncrypt: the code's copy", code},
                                   {"QRCodeEncrypt: the raw MAC", from_hex(mac_hex)},
                                   {"QRCodeEncrypt: the derived key", mac_hex.substr(0, 32)},
                                   {"QRCodeEncrypt: the block", string_of(block, 16)},
                                   {"QRCodeEncrypt: the filler", string_of(block + 8, 8)},
                                   {"QRCodeEncrypt: the generator's margin", g_drawn.substr(16)}} +
               mac_schedules("QRCodeEncrypt: the key's MAC", key_text, salt));
}

// The reader's copies: the key text, the raw MAC, the derived key, the opened block.
TEST_F(StackWipe, QrDecrypt) {
  const std::string key_text = "short key text", code = "SECRET42";
  std::string salt;
  const std::string token = ciphers().QRCodeEncrypt(key_text, code, salt);
  ASSERT_EQ(64u, token.size());
  const std::string mac_hex = ks::HmacSHA256Encrypt(key_text, salt);
  const std::string key = mac_hex.substr(0, 32);
  const std::string cipher = from_hex(token);
  unsigned char block[48];
  ASSERT_EQ(16, ciphers().AES256Decrypt(bytes_of(cipher), 32, bytes_of(key), kFixedIv, block));
  run_on_own_stack(
      [&] { result_into([&] { return ciphers().QRCodeDecrypt(key_text, salt, token); }); });
  ASSERT_EQ(code, take_result());
  expect_wiped(std::vector<Secret>{{"QRCodeDecrypt: the key text's copy", key_text},
                                   {"QRCodeDecrypt: the raw MAC", from_hex(mac_hex)},
                                   {"QRCodeDecrypt: the derived key", key},
                                   {"QRCodeDecrypt: the block", string_of(block, 16)}} +
               mac_schedules("QRCodeDecrypt: the key's MAC", key_text, salt));
}

}  // namespace

#ifndef KORVEL_SANITIZED
namespace {

void* allocate(std::size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  if (g_defer_frees && g_deferred_count < sizeof g_deferred / sizeof g_deferred[0]) {
    g_deferred[g_deferred_count++] = p;
    return;
  }
  std::free(p);
}

}  // namespace

#include "replaced_new.h"
#endif
