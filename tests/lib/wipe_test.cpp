// SPDX-License-Identifier: Apache-2.0
// Secrets held on the heap during a call are wiped before they are released. This program
// replaces the global operator new and delete: while a call runs, every block the library
// frees is copied to an arena before it goes back to malloc, and afterwards the arena must
// not hold any 16-byte run of the plaintext or the key (stack buffers are out of reach here).
// OpenSSL's own allocations, which hold the cipher contexts and their key schedules, are
// watched alike: its allocator is replaced before it allocates anything. Its own program,
// since the replacements apply to the whole process.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "support.h"

namespace {

unsigned char g_arena[1 << 20];
std::size_t g_arena_used = 0;
bool g_arena_overflow = false;
thread_local bool g_watching = false;

// The blocks allocated while watching that are not freed yet: a session's contexts.
void* g_live[4096];
std::size_t g_live_count = 0;

// A block's size is malloc's own record of it, not a header of ours in front: the pointers
// handed out are malloc's, so what OpenSSL keeps until exit (a lock of its configuration
// modules, say) stays a reachable block for valgrind, not an interior pointer.
std::size_t size_of_block(void* p) { return malloc_usable_size(p); }

void* allocate_or_null(std::size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  // Zero-filled, so that the scans read only bytes someone wrote (valgrind checks that too):
  // what no one wrote, an object's padding or malloc's slack say, reads as zeros.
  std::memset(p, 0, size_of_block(p));
  if (g_watching && g_live_count < sizeof g_live / sizeof g_live[0]) g_live[g_live_count++] = p;
  return p;
}

void* allocate(std::size_t n) {
  void* p = allocate_or_null(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  for (std::size_t i = 0; i < g_live_count; ++i)
    if (g_live[i] == p) g_live[i] = g_live[--g_live_count];
  if (g_watching) {
    const std::size_t n = size_of_block(p);
    if (g_arena_used + n > sizeof g_arena) {
      g_arena_overflow = true;
    } else {
      std::memcpy(g_arena + g_arena_used, p, n);
      g_arena_used += n;
    }
  }
  std::free(p);
}

void* ossl_malloc(std::size_t n, const char*, int) { return allocate_or_null(n); }
void ossl_free(void* p, const char*, int) { release(p); }
void* ossl_realloc(void* p, std::size_t n, const char*, int) {
  if (p == nullptr) return ossl_malloc(n, nullptr, 0);
  void* grown = ossl_malloc(n, nullptr, 0);
  if (grown != nullptr) {
    std::memcpy(grown, p, std::min(n, size_of_block(p)));
    release(p);
  }
  return grown;
}
// Before main, so before OpenSSL's first allocation, after which it refuses the change.
const bool g_openssl_watched = CRYPTO_set_mem_functions(ossl_malloc, ossl_realloc, ossl_free) == 1;

}  // namespace

#include "replaced_new.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// Runs f and returns the contents of the blocks freed meanwhile on this thread.
template <typename F>
std::string freed_during(F&& f) {
  g_arena_used = 0;
  g_arena_overflow = false;
  g_watching = true;
  f();
  g_watching = false;
  EXPECT_FALSE(g_arena_overflow) << "arena too small to judge";
  return std::string(reinterpret_cast<const char*>(g_arena), g_arena_used);
}

// The contents of the blocks allocated in the watched windows so far and not freed yet.
std::string live_blocks() {
  std::string live;
  for (std::size_t i = 0; i < g_live_count; ++i)
    live.append(static_cast<const char*>(g_live[i]), size_of_block(g_live[i]));
  return live;
}

// Whether any run of `width` consecutive bytes of secret appears in freed.
bool leaks(const std::string& freed, const std::string& secret, std::size_t width = 16) {
  for (std::size_t i = 0; i + width <= secret.size(); ++i)
    if (freed.find(secret.substr(i, width)) != std::string::npos) return true;
  return false;
}

// Longer than any short-string buffer, so copies of them live on the heap.
const std::string kPlain = pattern(100, 37, 11);
const char* const kKeyText = "wipe-test key text, 31 bytes!!!";  // the first 16 are the key
const std::string kKey = pattern(32, 97, 5);
const std::string kIv = pattern(16, 3, 1);

// The detector itself: an unwiped heap copy freed during the window is seen, a wiped one not.
TEST(Wipe, DetectorSeesUnwipedHeapCopies) {
  EXPECT_TRUE(leaks(freed_during([] { std::string copy = kPlain; }), kPlain));
  EXPECT_FALSE(leaks(freed_during([] {
                       std::string copy = kPlain;
                       std::fill(copy.begin(), copy.end(), '\0');
                     }),
                     kPlain));
}

TEST(Wipe, TextCipherLeavesNoPlaintextOrKey) {
  std::string text;
  std::string freed = freed_during([&] {
    text = ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKeyText));
  });
  EXPECT_FALSE(leaks(freed, kPlain)) << "AesEncrypt freed plaintext";
  EXPECT_FALSE(leaks(freed, kKeyText)) << "AesEncrypt freed its key";

  unsigned char out[ks::AesDecryptSize(136)];
  int n = 0;
  freed = freed_during(
      [&] { ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(kKeyText), out, &n); });
  ASSERT_EQ(length_of(kPlain), n);
  EXPECT_FALSE(leaks(freed, kPlain)) << "AesDecrypt freed plaintext";
  EXPECT_FALSE(leaks(freed, kKeyText)) << "AesDecrypt freed its key";

  // Damage the padding block's predecessor: the update decrypts genuine plaintext first.
  std::string cipher = decode_base64(text);
  cipher[cipher.size() - 17] = static_cast<char>(cipher[cipher.size() - 17] ^ 0x80);
  const std::string damaged = ks::Base64Encode(bytes_of(cipher), length_of(cipher));
  freed = freed_during([&] {
    ciphers().AesDecrypt(bytes_of(damaged), length_of(damaged), bytes_of(kKeyText), out, &n);
  });
  EXPECT_EQ(0, n);
  EXPECT_FALSE(leaks(freed, kPlain)) << "a failed AesDecrypt freed plaintext";
}

TEST(Wipe, BufferCipherLeavesNoPlaintextOrKey) {
  unsigned char cipher[112], back[128];
  std::string freed = freed_during([&] {
    ciphers().Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey), bytes_of(kIv),
                            cipher);
  });
  EXPECT_FALSE(leaks(freed, kPlain));
  EXPECT_FALSE(leaks(freed, kKey));
  int n = 0;
  freed = freed_during(
      [&] { n = ciphers().AES256Decrypt(cipher, 112, bytes_of(kKey), bytes_of(kIv), back); });
  ASSERT_EQ(length_of(kPlain), n);
  EXPECT_FALSE(leaks(freed, kPlain));
  EXPECT_FALSE(leaks(freed, kKey));
}

// Whether an 8-byte run of freed is the filler sealed after code in cipher: the run as the
// block's second half, sealed under the token's key, gives the token's ciphertext.
bool leaks_filler(const std::string& freed, const std::string& key, const std::string& code,
                  const std::string& cipher) {
  for (std::size_t i = 0; i + 8 <= freed.size(); ++i) {
    const std::string block = code + freed.substr(i, 8);
    unsigned char out[32];
    if (ciphers().Aes256Encrypt(bytes_of(block), 16, bytes_of(key), kFixedIv, out) == 32 &&
        string_of(out, 32) == cipher)
      return true;
  }
  return false;
}

// Both argument copies are wiped: the QR-code token passes its key text as the message.
TEST(Wipe, MacLeavesNoMessageOrKey) {
  std::string mac;
  const std::string freed = freed_during([&] { mac = ks::HmacSHA256Encrypt(kPlain, kKey); });
  ASSERT_EQ(64u, mac.size());
  EXPECT_FALSE(leaks(freed, kPlain)) << "HmacSHA256Encrypt freed its message copy unwiped";
  EXPECT_FALSE(leaks(freed, kKey)) << "HmacSHA256Encrypt freed its key copy unwiped";
  EXPECT_FALSE(leaks(freed, from_hex(mac), 8)) << "HmacSHA256Encrypt freed the raw MAC";
}

TEST(Wipe, MacCheckLeavesNoMessageKeyOrMac) {
  const std::string mac = ks::HmacSHA256Encrypt(kPlain, kKey);
  bool ok = false;
  const std::string freed = freed_during([&] { ok = ks::HmacSHA256Verify(kPlain, kKey, mac); });
  ASSERT_TRUE(ok);
  EXPECT_FALSE(leaks(freed, kPlain)) << "HmacSHA256Verify freed its message copy unwiped";
  EXPECT_FALSE(leaks(freed, kKey)) << "HmacSHA256Verify freed its key copy unwiped";
  EXPECT_FALSE(leaks(freed, from_hex(mac), 8)) << "HmacSHA256Verify freed the raw MAC";
}

// A stream holds the input's last partial block and, for HMAC, the key's padded block, on
// the heap: neither survives its destruction unwiped. 100 bytes leave 36 buffered.
TEST(Wipe, DigestStreamLeavesNoBufferedInputOrKey) {
  std::string mac;
  std::string freed = freed_during([&] {
    ks::DigestStream stream = ks::DigestStream::HmacSHA256(kKey);
    stream.Update(kPlain.data(), kPlain.size());
    mac = stream.Final();
    stream.Update(kPlain.data(), kPlain.size());  // destroyed with input buffered
  });
  ASSERT_EQ(ks::HmacSHA256Encrypt(kPlain, kKey), mac);
  EXPECT_FALSE(leaks(freed, kPlain.substr(64))) << "the buffered input was freed unwiped";
  EXPECT_FALSE(leaks(freed, kKey)) << "the key was freed unwiped";
  for (const char* name : {"md5", "sha1", "sha256"}) {
    freed = freed_during([&] {
      ks::DigestStream stream = std::string(name) == "md5"    ? ks::DigestStream::Md5()
                                : std::string(name) == "sha1" ? ks::DigestStream::Sha1()
                                                              : ks::DigestStream::Sha256();
      stream.Update(kPlain.data(), kPlain.size());
    });
    EXPECT_FALSE(leaks(freed, kPlain.substr(64))) << name << " freed the buffered input";
  }
}

// A stream assigned over another ends the target's state there: its key block and buffered
// input are freed, and wiped before they are.
TEST(Wipe, MoveAssignmentOverAStreamFreesItsStateWiped) {
  g_live_count = 0;
  std::string live;
  const std::string freed = freed_during([&] {
    ks::DigestStream target = ks::DigestStream::HmacSHA256(kKey);
    target.Update(kPlain.data(), kPlain.size());
    ks::DigestStream source = ks::DigestStream::Sha1();
    target = std::move(source);
    g_watching = false;  // the copy of the live blocks is not one of them
    live = live_blocks();
    g_watching = true;
  });
  ASSERT_FALSE(live.empty()) << "the source's state is not among the live blocks";
  EXPECT_FALSE(leaks(live, kKey)) << "the target's key block outlives the assignment";
  EXPECT_FALSE(leaks(live, kPlain.substr(64))) << "the target's buffered input outlives it";
  EXPECT_FALSE(leaks(freed, kKey)) << "the target's key block was freed unwiped";
  EXPECT_FALSE(leaks(freed, kPlain.substr(64))) << "the target's buffered input was freed unwiped";
}

TEST(Wipe, GcmBoxLeavesNoPlaintextOrKey) {
  unsigned char box[ks::Aes256GcmSealSize(100)], back[100];
  int n = 0;
  std::string freed = freed_during(
      [&] { n = ciphers().Aes256GcmSeal(bytes_of(kPlain), 100, bytes_of(kIv), 16, bytes_of(kKey), box); });
  ASSERT_EQ(128, n);
  EXPECT_FALSE(leaks(freed, kPlain));
  EXPECT_FALSE(leaks(freed, kKey));
  freed = freed_during(
      [&] { n = ciphers().Aes256GcmOpen(box, 128, bytes_of(kIv), 16, bytes_of(kKey), back); });
  ASSERT_EQ(100, n);
  EXPECT_FALSE(leaks(freed, kPlain));
  EXPECT_FALSE(leaks(freed, kKey));
  box[127] = static_cast<unsigned char>(box[127] ^ 1);
  freed = freed_during(
      [&] { n = ciphers().Aes256GcmOpen(box, 128, bytes_of(kIv), 16, bytes_of(kKey), back); });
  ASSERT_EQ(-1, n);
  EXPECT_FALSE(leaks(freed, kPlain)) << "a refused box freed plaintext";
  EXPECT_FALSE(leaks(freed, kKey));
  EXPECT_FALSE(leaks(std::string(reinterpret_cast<char*>(back), 100), kPlain))
      << "a refused box left plaintext in pOut";
}

// The segments' key of a stream: HKDF-SHA256 of the key with the header's salt and info aad.
std::string stream_key(const std::string& key, const unsigned char* header,
                       const std::string& aad) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  std::string k = key, salt(reinterpret_cast<const char*>(header) + 1, 32), info = aad;
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, &k[0], k.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, &salt[0], salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, &info[0], info.size()),
      OSSL_PARAM_construct_end()};
  std::string out(32, '\0');
  EXPECT_EQ(1, EVP_KDF_derive(ctx, bytes_of(out), 32, params));
  EVP_KDF_CTX_free(ctx);
  return out;
}

// A sealer and an opener ended in the middle of a segment, a failed stream, and a moved-over
// object free neither the plaintext they hold, nor the key, nor the segments' key (whose
// AES-256 key schedule begins with the key itself).
TEST(Wipe, StreamsLeaveNoPlaintextKeyOrDerivedKey) {
  const std::string plain = pattern(6000, 23, 7);
  constexpr ks::StreamSegment k4K = ks::StreamSegment::k4KiB;
  unsigned char header[ks::kStreamHeaderBytes];
  std::vector<unsigned char> out(8192);
  std::size_t n = 0;
  std::string stream;
  std::string freed = freed_during([&] {
    ks::StreamSealer sealer(k4K);
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), bytes_of(kIv), 16, header));
    ASSERT_TRUE(sealer.Update(bytes_of(plain), 5000, out.data(), &n));
    stream = std::string(reinterpret_cast<char*>(header), 40) +
             string_of(out.data(), static_cast<int>(n));
    ASSERT_TRUE(sealer.Update(bytes_of(plain) + 5000, 1000, out.data(), &n));
    ASSERT_TRUE(sealer.Final(out.data(), &n));
    stream += string_of(out.data(), static_cast<int>(n));
    // Another stream, left with a segment's plaintext held, then moved over.
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), bytes_of(kIv), 16, header));
    ASSERT_TRUE(sealer.Update(bytes_of(plain), 3000, out.data(), &n));
    sealer = ks::StreamSealer(k4K);
  });
  const std::string derived = stream_key(kKey, bytes_of(stream), kIv);
  EXPECT_FALSE(leaks(freed, plain)) << "a sealer freed plaintext";
  EXPECT_FALSE(leaks(freed, kKey)) << "a sealer freed the key";
  EXPECT_FALSE(leaks(freed, derived)) << "a sealer freed the segments' key";

  std::vector<unsigned char> back(8192);
  freed = freed_during([&] {
    ks::StreamOpener opener(k4K);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kIv), 16));
    ASSERT_TRUE(opener.Update(bytes_of(stream), 30, back.data(), &n));  // the key still held
    opener = ks::StreamOpener(k4K);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kIv), 16));
    ASSERT_TRUE(opener.Update(bytes_of(stream), stream.size(), back.data(), &n));
    ASSERT_TRUE(opener.Final(back.data() + n, &n));
    std::string damaged = stream;
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kIv), 16));
    EXPECT_FALSE(opener.Update(bytes_of(damaged), damaged.size(), back.data(), &n));
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kIv), 16));
    ASSERT_TRUE(opener.Update(bytes_of(stream), 4200, back.data(), &n));
  });
  EXPECT_FALSE(leaks(freed, plain)) << "an opener freed plaintext";
  EXPECT_FALSE(leaks(freed, kKey)) << "an opener freed the key";
  EXPECT_FALSE(leaks(freed, derived)) << "an opener freed the segments' key";

  freed = freed_during([&] {
    ks::StreamSegmentCipher cipher(k4K);
    ASSERT_TRUE(cipher.Resume(bytes_of(kKey), bytes_of(kIv), 16, bytes_of(stream)));
    ASSERT_TRUE(cipher.OpenSegment(0, false, bytes_of(stream) + 40, 4056, back.data()));
    ASSERT_TRUE(cipher.SealSegment(0, false, back.data(), 4040, out.data()));
  });
  EXPECT_FALSE(leaks(freed, plain)) << "a segment cipher freed plaintext";
  EXPECT_FALSE(leaks(freed, kKey));
  EXPECT_FALSE(leaks(freed, derived));
}

// Inputs past the cipher's 512-byte stack scratch, so its heap block is used too.
TEST(Wipe, TextCipherLeavesNoLongPlaintext) {
  const std::string plain = pattern(1000, 29, 3);
  std::string text;
  std::string freed = freed_during(
      [&] { text = ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(kKeyText)); });
  EXPECT_FALSE(leaks(freed, plain));
  EXPECT_FALSE(leaks(freed, kKeyText));
  auto out = heap_bytes(ks::AesDecryptSize(length_of(text)));
  int n = 0;
  freed = freed_during([&] {
    ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(kKeyText), out.get(), &n);
  });
  ASSERT_EQ(length_of(plain), n);
  EXPECT_FALSE(leaks(freed, plain));
  EXPECT_FALSE(leaks(freed, kKeyText));
}

// A long code may be drawn into the result's own block with a margin past the code's end:
// whatever lies past the code is wiped before the block reaches the caller.
TEST(Wipe, LongRandCodeBlockHoldsNoMargin) {
  std::string code = ks::RandCode(1000);
  ASSERT_EQ(1000u, code.size());
  const std::string freed = freed_during([&] { std::string().swap(code); });
  ASSERT_GE(freed.size(), 1001u);
  EXPECT_EQ(std::string(freed.size() - 1000, '\0'), freed.substr(1000))
      << "the generator's unused bytes are still in the code's block";
}

// A key text longer than the short-string buffer: the token's copy of it lives on the heap.
// It is wiped also when the code is refused for its size before anything is sealed.
TEST(Wipe, QrTokenLeavesNoLongKeyText) {
  const std::string key_text = pattern(300, 41, 7);
  for (const char* code : {"SECRET42", "SECRET4", "SECRET420", ""}) {
    SCOPED_TRACE(code);
    std::string salt, token;
    const std::string freed =
        freed_during([&] { token = ciphers().QRCodeEncrypt(key_text, code, salt); });
    EXPECT_EQ(std::string(code).size() == 8 ? 64u : 0u, token.size());
    EXPECT_FALSE(leaks(freed, key_text)) << "QRCodeEncrypt freed its copy of the key text";
  }
}

// The derived key text and the block (code + filler) must not outlive the call.
TEST(Wipe, QrTokenLeavesNoDerivedKeyOrBlock) {
  const std::string key_text = "qr key";  // short strings: the arguments' copies stay off the heap
  const std::string code = "SECRET42";
  std::string salt, token;
  const std::string freed =
      freed_during([&] { token = ciphers().QRCodeEncrypt(key_text, code, salt); });
  ASSERT_EQ(64u, token.size());
  ASSERT_EQ(code, ciphers().QRCodeDecrypt(key_text, salt, token));

  const std::string key = ks::HmacSHA256Encrypt(key_text, salt).substr(0, 32);
  EXPECT_FALSE(leaks(freed, key)) << "derived key text freed unwiped";
  EXPECT_FALSE(leaks(freed, code, 8)) << "code freed unwiped";
  EXPECT_FALSE(leaks_filler(freed, key, code, from_hex(token))) << "filler freed unwiped";
}

// The reader's copy of a long key text lives on the heap and is wiped before the caller frees
// it; neither the derived key nor the opened block is freed unwiped either.
TEST(Wipe, QrDecryptLeavesNoKeyTextDerivedKeyOrCode) {
  const std::string code = "SECRET42", key_text = kKeyText;
  std::string salt;
  const std::string token = ciphers().QRCodeEncrypt(key_text, code, salt);
  ASSERT_EQ(64u, token.size());
  std::string opened;
  const std::string freed =
      freed_during([&] { opened = ciphers().QRCodeDecrypt(key_text, salt, token); });
  ASSERT_EQ(code, opened);

  EXPECT_FALSE(leaks(freed, kKeyText)) << "key text copy freed unwiped";
  EXPECT_FALSE(leaks(freed, ks::HmacSHA256Encrypt(kKeyText, salt).substr(0, 32)))
      << "derived key text freed unwiped";
  EXPECT_FALSE(leaks(freed, code, 8)) << "code freed unwiped";
}

// Key schedules. AES implementations keep the first round key, which is the first 16 key
// bytes, as they are (AES-NI) or as 32-bit words in host order (the C implementation): either
// form of a key in memory is a schedule of it.
bool leaks_key(const std::string& memory, const std::string& key) {
  std::string words = key.substr(0, 16);
  for (auto word = words.begin(); word != words.end(); word += 4) std::reverse(word, word + 4);
  return leaks(memory, key) || memory.find(words) != std::string::npos;
}

// The detector for OpenSSL's blocks: while a session lives, its contexts hold the schedules of
// their keys and the session a copy of each key, and the scan finds them there; once the
// session is cleared, has another moved over it, or is destroyed, every block it held is
// freed (a block kept is a leak of a key), none of them holding a key or any plaintext, and
// a decryption or encryption leaves no plaintext block in a context between calls either.
enum class End { kClear, kMoveAssign, kDestroy };
const std::string kBoxKey = pattern(32, 59, 17);

TEST(Wipe, SessionKeepsItsKeysUntilClearedMovedOverOrDestroyed) {
  ASSERT_TRUE(g_openssl_watched) << "OpenSSL allocated before the hooks were set";
  const std::string last_block = kPlain.substr(96) + std::string(12, '\x0c');  // padded
  unsigned char cipher[112], back[128];
  // OpenSSL's one-time set-up (providers, the method store and the first fetch of each
  // cipher, the session's nonce keystream's included) happens outside the windows.
  ks::Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey), bytes_of(kIv), cipher);
  ks::AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKeyText));
  unsigned char warm_box[ks::Aes256GcmSealSize(1)];
  ks::CipherSession().Aes256GcmSeal(cipher, 1, nullptr, 0, bytes_of(kKey), warm_box);
  for (const End end : {End::kClear, End::kMoveAssign, End::kDestroy}) {
    SCOPED_TRACE(end == End::kClear        ? "cleared"
                 : end == End::kMoveAssign ? "moved over"
                                           : "destroyed");
    g_live_count = 0;
    std::string freed, live;  // out here: their own release is not the session's
    {
      ks::CipherSession session;
      freed = freed_during([&] {
        ASSERT_EQ(112, session.Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey),
                                             bytes_of(kIv), cipher));
      });
      live = live_blocks();
      ASSERT_TRUE(leaks_key(live, kKey)) << "the scan cannot see this build's key schedule";
      EXPECT_FALSE(leaks(live, kPlain)) << "the context holds plaintext after encrypting";
      EXPECT_EQ(std::string::npos, live.find(last_block))
          << "the context holds the padded last block after encrypting";

      // Twice: the second call under the same key takes the kept path.
      for (int i = 0; i < 2; ++i)
        freed += freed_during([&] {
          ASSERT_EQ(100, session.AES256Decrypt(cipher, 112, bytes_of(kKey), bytes_of(kIv), back));
        });
      live = live_blocks();
      EXPECT_FALSE(leaks(live, kPlain)) << "the context holds plaintext after decrypting";
      EXPECT_EQ(std::string::npos, live.find(last_block))
          << "the context holds the padded last block after decrypting";

      freed += freed_during([&] {
        const std::string text =
            session.AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKeyText));
        ASSERT_FALSE(text.empty());
      });
      ASSERT_TRUE(leaks_key(live_blocks(), kKeyText)) << "no AES-128 key schedule seen";
      EXPECT_FALSE(leaks(freed, kPlain));
      EXPECT_FALSE(leaks_key(freed, kKey)) << "a call freed a key schedule unwiped";

      // The box's contexts, each twice: the second box under the same key sets the nonce only.
      unsigned char box[ks::Aes256GcmSealSize(100)];
      for (int i = 0; i < 2; ++i)
        freed += freed_during([&] {
          ASSERT_EQ(128, session.Aes256GcmSeal(bytes_of(kPlain), 100, nullptr, 0,
                                               bytes_of(kBoxKey), box));
          ASSERT_EQ(100, session.Aes256GcmOpen(box, 128, nullptr, 0, bytes_of(kBoxKey), back));
        });
      live = live_blocks();
      ASSERT_TRUE(leaks_key(live, kBoxKey)) << "the box's held key is not seen";
      EXPECT_FALSE(leaks(live, kPlain)) << "a box context holds plaintext";
      EXPECT_FALSE(leaks(freed, kPlain));
      EXPECT_FALSE(leaks_key(freed, kBoxKey)) << "a box call freed its key unwiped";

      if (end == End::kDestroy) {
        g_watching = true;  // the destruction at the end of the scope
        g_arena_used = 0;
      } else {
        freed = freed_during([&] {
          if (end == End::kClear)
            session.Clear();
          else
            session = ks::CipherSession();
        });
        EXPECT_EQ(0u, g_live_count) << "blocks of the session outlive it, unfreed";
        EXPECT_FALSE(leaks_key(live_blocks(), kKey));
        EXPECT_FALSE(leaks_key(live_blocks(), kKeyText));
        EXPECT_FALSE(leaks_key(live_blocks(), kBoxKey));
      }
    }
    if (end == End::kDestroy) {
      g_watching = false;
      freed = std::string(reinterpret_cast<const char*>(g_arena), g_arena_used);
      EXPECT_EQ(0u, g_live_count) << "blocks of the session outlive it, unfreed";
    }
    EXPECT_GT(freed.size(), 0u) << "no context was freed";
    EXPECT_FALSE(leaks_key(freed, kKey)) << "an AES-256 key or schedule was freed unwiped";
    EXPECT_FALSE(leaks_key(freed, kKeyText)) << "an AES-128 key or schedule was freed unwiped";
    EXPECT_FALSE(leaks_key(freed, kBoxKey)) << "the box's key or schedule was freed unwiped";
    EXPECT_FALSE(leaks(freed, kPlain));
  }
}

}  // namespace
