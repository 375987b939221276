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
//  - Copies inside OpenSSL's own frames (the AES and SHA-256 routines keep their state in
//    registers and in the contexts, which their free functions cleanse) are OpenSSL's: none
//    is found for these calls, and the check holds them to that too.
//
// Plain builds only: under AddressSanitizer locals live on fake stacks the scan does not see,
// and the sanitizers do not follow a switch to a stack of the program's own.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KORVEL_HAVE_VALGRIND 1
#endif
#endif

#include "digest/hashes.h"
#include "injection.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVEL_SANITIZED 1
#endif
#endif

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
  const char* what;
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

TEST_F(StackWipe, Mac) {
  // Short strings: the parameters' inline storage is the library's copy.
  const std::string message = "short message", key = "short MAC key";
  run_on_own_stack([&] { result_into([&] { return ks::HmacSHA256Encrypt(message, key); }); });
  const std::string mac = from_hex(take_result());
  ASSERT_EQ(32u, mac.size());
  expect_wiped({{"HmacSHA256Encrypt: the message's copy", message},
                {"HmacSHA256Encrypt: the key's copy", key},
                {"HmacSHA256Encrypt: the raw MAC", mac}});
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
// up to a block and longer than one (hashed first, in a context of its own). On the EVP path the
// inner digest and the context are OpenSSL's: its HMAC_Final (3.0) leaves the inner digest in its
// own frame, unwiped, where no wipe of ours reaches, so only the pads are judged there.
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
    std::vector<Secret> secrets = {{"hmac_sha256: the key, or its hash, padded", used},
                                   {"hmac_sha256: the inner pad", xor_bytes(used, 0x36)},
                                   {"hmac_sha256: the outer pad", xor_bytes(used, 0x5c)}};
#ifdef KORVEL_WRAP_LOWLEVEL_HASHES
    secrets.push_back({"hmac_sha256: the inner digest", inner});
    secrets.push_back({"hmac_sha256: the context's hash words", host_words(string_of(mac, 32))});
    if (key.size() > 64)
      secrets.push_back({"sha256 of the long key: the context's hash words", host_words(used)});
#endif
    expect_wiped(secrets);
  }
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
  expect_wiped({{"QRCodeEncrypt: the key text's copy", key_text},
                {"QRCodeEncrypt: the code's copy", code},
                {"QRCodeEncrypt: the raw MAC", from_hex(mac_hex)},
                {"QRCodeEncrypt: the derived key", mac_hex.substr(0, 32)},
                {"QRCodeEncrypt: the block", string_of(block, 16)},
                {"QRCodeEncrypt: the filler", string_of(block + 8, 8)},
                {"QRCodeEncrypt: the generator's margin", g_drawn.substr(16)}});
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
  expect_wiped({{"QRCodeDecrypt: the key text's copy", key_text},
                {"QRCodeDecrypt: the raw MAC", from_hex(mac_hex)},
                {"QRCodeDecrypt: the derived key", key},
                {"QRCodeDecrypt: the block", string_of(block, 16)}});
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
