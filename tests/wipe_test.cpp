// Secrets held on the heap during a call are wiped before they are released. This program
// replaces the global operator new and delete: while a call runs, every block the library
// frees is copied to an arena before it goes back to malloc, and afterwards the arena must
// not hold any 16-byte run of the plaintext or the key (stack buffers are out of reach here;
// OpenSSL's own allocations do not pass through operator new). Its own program, since the
// replacement applies to the whole process.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support.h"

namespace {

constexpr std::size_t kHeader = 16;  // keeps malloc's alignment
unsigned char g_arena[1 << 20];
std::size_t g_arenaUsed = 0;
bool g_arenaOverflow = false;
thread_local bool g_watching = false;

void* Allocate(std::size_t n) {
  void* base = std::malloc(n + kHeader);
  if (base == nullptr) throw std::bad_alloc();
  std::memcpy(base, &n, sizeof n);
  return static_cast<unsigned char*>(base) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(p) - kHeader;
  if (g_watching) {
    std::size_t n;
    std::memcpy(&n, base, sizeof n);
    if (g_arenaUsed + n > sizeof g_arena) {
      g_arenaOverflow = true;
    } else {
      std::memcpy(g_arena + g_arenaUsed, p, n);
      g_arenaUsed += n;
    }
  }
  std::free(base);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// Runs f and returns the contents of the blocks freed meanwhile on this thread.
template <typename F>
std::string FreedDuring(F&& f) {
  g_arenaUsed = 0;
  g_arenaOverflow = false;
  g_watching = true;
  f();
  g_watching = false;
  EXPECT_FALSE(g_arenaOverflow) << "arena too small to judge";
  return std::string(reinterpret_cast<const char*>(g_arena), g_arenaUsed);
}

// Whether any run of `width` consecutive bytes of secret appears in freed.
bool Leaks(const std::string& freed, const std::string& secret, std::size_t width = 16) {
  for (std::size_t i = 0; i + width <= secret.size(); ++i)
    if (freed.find(secret.substr(i, width)) != std::string::npos) return true;
  return false;
}

// Longer than any short-string buffer, so copies of them live on the heap.
const std::string kPlain = Pattern(100, 37, 11);
const char* const kKeyText = "wipe-test key text, 31 bytes!!!";  // the first 16 are the key
const std::string kKey = Pattern(32, 97, 5);
const std::string kIv = Pattern(16, 3, 1);

// The detector itself: an unwiped heap copy freed during the window is seen, a wiped one not.
TEST(Wipe, DetectorSeesUnwipedHeapCopies) {
  EXPECT_TRUE(Leaks(FreedDuring([] { std::string copy = kPlain; }), kPlain));
  EXPECT_FALSE(Leaks(FreedDuring([] {
                       std::string copy = kPlain;
                       std::fill(copy.begin(), copy.end(), '\0');
                     }),
                     kPlain));
}

TEST(Wipe, TextCipherLeavesNoPlaintextOrKey) {
  std::string text;
  std::string freed =
      FreedDuring([&] { text = ks::AesEncrypt(U(kPlain), Len(kPlain), U(kKeyText)); });
  EXPECT_FALSE(Leaks(freed, kPlain)) << "AesEncrypt freed plaintext";
  EXPECT_FALSE(Leaks(freed, kKeyText)) << "AesEncrypt freed its key";

  unsigned char out[3 * 136 / 4 + 16];
  int n = 0;
  freed = FreedDuring([&] { ks::AesDecrypt(U(text), Len(text), U(kKeyText), out, &n); });
  ASSERT_EQ(Len(kPlain), n);
  EXPECT_FALSE(Leaks(freed, kPlain)) << "AesDecrypt freed plaintext";
  EXPECT_FALSE(Leaks(freed, kKeyText)) << "AesDecrypt freed its key";

  // Damage the padding block's predecessor: the update decrypts genuine plaintext first.
  std::string cipher = DecodeBase64(text);
  cipher[cipher.size() - 17] = static_cast<char>(cipher[cipher.size() - 17] ^ 0x80);
  const std::string damaged = ks::Base64Encode(U(cipher), Len(cipher));
  freed = FreedDuring([&] { ks::AesDecrypt(U(damaged), Len(damaged), U(kKeyText), out, &n); });
  EXPECT_EQ(0, n);
  EXPECT_FALSE(Leaks(freed, kPlain)) << "a failed AesDecrypt freed plaintext";
}

TEST(Wipe, BufferCipherLeavesNoPlaintextOrKey) {
  unsigned char cipher[112], back[128];
  std::string freed =
      FreedDuring([&] { ks::Aes256Encrypt(U(kPlain), Len(kPlain), U(kKey), U(kIv), cipher); });
  EXPECT_FALSE(Leaks(freed, kPlain));
  EXPECT_FALSE(Leaks(freed, kKey));
  int n = 0;
  freed = FreedDuring([&] { n = ks::AES256Decrypt(cipher, 112, U(kKey), U(kIv), back); });
  ASSERT_EQ(Len(kPlain), n);
  EXPECT_FALSE(Leaks(freed, kPlain));
  EXPECT_FALSE(Leaks(freed, kKey));
}

// Whether an 8-byte run of freed is the filler sealed after code in cipher: the run as the
// block's second half, sealed under the token's key, gives the token's ciphertext.
bool leaks_filler(const std::string& freed, const std::string& key, const std::string& code,
                  const std::string& cipher) {
  for (std::size_t i = 0; i + 8 <= freed.size(); ++i) {
    const std::string block = code + freed.substr(i, 8);
    unsigned char out[32];
    if (ks::Aes256Encrypt(U(block), 16, U(key), U(kFixedIv), out) == 32 && S(out, 32) == cipher)
      return true;
  }
  return false;
}

// Both argument copies are wiped: the QR-code token passes its key text as the message.
TEST(Wipe, MacLeavesNoMessageOrKey) {
  std::string mac;
  const std::string freed = FreedDuring([&] { mac = ks::HmacSHA256Encrypt(kPlain, kKey); });
  ASSERT_EQ(64u, mac.size());
  EXPECT_FALSE(Leaks(freed, kPlain)) << "HmacSHA256Encrypt freed its message copy unwiped";
  EXPECT_FALSE(Leaks(freed, kKey)) << "HmacSHA256Encrypt freed its key copy unwiped";
  EXPECT_FALSE(Leaks(freed, FromHex(mac), 8)) << "HmacSHA256Encrypt freed the raw MAC";
}

// Inputs past the cipher's 512-byte stack scratch, so its heap block is used too.
TEST(Wipe, TextCipherLeavesNoLongPlaintext) {
  const std::string plain = Pattern(1000, 29, 3);
  std::string text;
  std::string freed =
      FreedDuring([&] { text = ks::AesEncrypt(U(plain), Len(plain), U(kKeyText)); });
  EXPECT_FALSE(Leaks(freed, plain));
  EXPECT_FALSE(Leaks(freed, kKeyText));
  auto out = Buffer(3 * (text.size() / 4) + 16);
  int n = 0;
  freed = FreedDuring([&] { ks::AesDecrypt(U(text), Len(text), U(kKeyText), out.get(), &n); });
  ASSERT_EQ(Len(plain), n);
  EXPECT_FALSE(Leaks(freed, plain));
  EXPECT_FALSE(Leaks(freed, kKeyText));
}

// A long code may be drawn into the result's own block with a margin past the code's end:
// whatever lies past the code is wiped before the block reaches the caller.
TEST(Wipe, LongRandCodeBlockHoldsNoMargin) {
  std::string code = ks::RandCode(1000);
  ASSERT_EQ(1000u, code.size());
  const std::string freed = FreedDuring([&] { std::string().swap(code); });
  ASSERT_GE(freed.size(), 1001u);
  EXPECT_EQ(std::string(freed.size() - 1000, '\0'), freed.substr(1000))
      << "the generator's unused bytes are still in the code's block";
}

// A key text longer than the short-string buffer: the token's copy of it lives on the heap.
TEST(Wipe, QrTokenLeavesNoLongKeyText) {
  const std::string keyText = Pattern(300, 41, 7);
  std::string salt, token;
  const std::string freed =
      FreedDuring([&] { token = ks::QRCodeEncrypt(keyText, "SECRET42", salt); });
  ASSERT_EQ(64u, token.size());
  EXPECT_FALSE(Leaks(freed, keyText)) << "QRCodeEncrypt freed its copy of the key text";
}

// The derived key text and the block (code + filler) must not outlive the call.
TEST(Wipe, QrTokenLeavesNoDerivedKeyOrBlock) {
  const std::string keyText = "qr key";  // short strings: the arguments' copies stay off the heap
  const std::string code = "SECRET42";
  std::string salt, token;
  const std::string freed = FreedDuring([&] { token = ks::QRCodeEncrypt(keyText, code, salt); });
  ASSERT_EQ(64u, token.size());
  ASSERT_EQ(code, ks::QRCodeDecrypt(keyText, salt, token));

  const std::string key = ks::HmacSHA256Encrypt(keyText, salt).substr(0, 32);
  EXPECT_FALSE(Leaks(freed, key)) << "derived key text freed unwiped";
  EXPECT_FALSE(Leaks(freed, code, 8)) << "code freed unwiped";
  EXPECT_FALSE(leaks_filler(freed, key, code, FromHex(token))) << "filler freed unwiped";
}

// The reader's copy of a long key text lives on the heap and is wiped before the caller frees
// it; neither the derived key nor the opened block is freed unwiped either.
TEST(Wipe, QrDecryptLeavesNoKeyTextDerivedKeyOrCode) {
  const std::string code = "SECRET42";
  std::string salt;
  const std::string token = ks::QRCodeEncrypt(kKeyText, code, salt);
  ASSERT_EQ(64u, token.size());
  std::string opened;
  const std::string freed = FreedDuring([&] { opened = ks::QRCodeDecrypt(kKeyText, salt, token); });
  ASSERT_EQ(code, opened);

  EXPECT_FALSE(Leaks(freed, kKeyText)) << "key text copy freed unwiped";
  EXPECT_FALSE(Leaks(freed, ks::HmacSHA256Encrypt(kKeyText, salt).substr(0, 32)))
      << "derived key text freed unwiped";
  EXPECT_FALSE(Leaks(freed, code, 8)) << "code freed unwiped";
}

}  // namespace
