// SPDX-License-Identifier: Apache-2.0
#include "floor.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "common.h"

namespace openssl_floor {
namespace {

using bench::hex;
using bench::hex_into;
using bench::kHexLower;
using bench::kHexUpper;

using korvel_test::bytes_of;

bool bad_input(const unsigned char* p, int n) { return n < 0 || (p == nullptr && n > 0); }

// The bare floor (kOn false) leaves what a failed call pushes onto OpenSSL's per-thread error
// queue (a wrong key's padding error) where OpenSSL put it, as OpenSSL's own sequence does.
// The marked floor (kOn true) keeps the library's rule, the caller's queue left as it was, at
// the price the library pays for it: a mark, popped unless every call succeeded on a queue
// that was empty (where ERR_set_mark places none and nothing was pushed).
template <bool kOn>
class ErrorMark {
 public:
  ErrorMark() : marked_(kOn && ERR_set_mark() == 1) {}
  ~ErrorMark() {
    if (kOn && !clean_) ERR_pop_to_mark();
  }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
  void calls_succeeded() { clean_ = !marked_; }

 private:
  bool marked_;
  bool clean_ = false;
};

// A cipher context for one pass, freed however the call ends.
class CipherCtx {
 public:
  CipherCtx(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
            bool encrypt)
      : ctx_(EVP_CIPHER_CTX_new()) {
    if (ctx_ != nullptr && EVP_CipherInit_ex2(ctx_, cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1)
      reset();
  }
  ~CipherCtx() { reset(); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  void reset() {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  EVP_CIPHER_CTX* ctx_;
};

// One CBC pass over in[0..n) into out (which may be in) on a keyed context: the total written,
// or -1. A failed decryption wipes what its update wrote.
int cbc_pass(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, int n,
             unsigned char* out) {
  static const unsigned char kNone[1] = {0};
  int head = 0;
  int tail = 0;
  bool ok = EVP_CipherUpdate(ctx, out, &head, n > 0 ? in : kNone, n) == 1 &&
            EVP_CipherFinal_ex(ctx, out + head, &tail) == 1;
  if (!ok) {
    if (!encrypt) OPENSSL_cleanse(out, static_cast<std::size_t>(std::max(n - 16, head)));
    return -1;
  }
  return head + tail;
}

// The stateless shape: a fresh context for the pass.
template <bool kMark>
int cbc(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key, const unsigned char* iv,
        const unsigned char* in, int n, unsigned char* out) {
  ErrorMark<kMark> mark;
  CipherCtx ctx(cipher, key, iv, encrypt);
  if (ctx.get() == nullptr) return -1;
  const int got = cbc_pass(ctx.get(), encrypt, in, n, out);
  if (got >= 0) mark.calls_succeeded();
  return got;
}

// The per-thread shape: each thread keeps one context per algorithm, bound to its cipher once
// and re-keyed for every pass (EVP_CipherInit_ex with no cipher), which takes none of the
// process-wide locks that binding a cipher takes. Freed, and so cleansed, when the thread ends.
struct KeptContexts {
  EVP_CIPHER_CTX* aes128 = nullptr;
  EVP_CIPHER_CTX* aes256 = nullptr;
  ~KeptContexts() {
    EVP_CIPHER_CTX_free(aes128);
    EVP_CIPHER_CTX_free(aes256);
  }
};

EVP_CIPHER_CTX* kept_context(const EVP_CIPHER* cipher, const unsigned char* key,
                             const unsigned char* iv, bool encrypt) {
  thread_local KeptContexts kept;
  EVP_CIPHER_CTX*& slot = cipher == EVP_aes_128_cbc() ? kept.aes128 : kept.aes256;
  if (slot == nullptr) {
    slot = EVP_CIPHER_CTX_new();
    if (slot == nullptr || EVP_CipherInit_ex2(slot, cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1)
      return nullptr;
    return slot;
  }
  return EVP_CipherInit_ex(slot, nullptr, nullptr, key, iv, encrypt ? 1 : 0) == 1 ? slot : nullptr;
}

template <bool kMark>
int cbc_kept(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key,
             const unsigned char* iv, const unsigned char* in, int n, unsigned char* out) {
  ErrorMark<kMark> mark;
  EVP_CIPHER_CTX* ctx = kept_context(cipher, key, iv, encrypt);
  if (ctx == nullptr) return -1;
  const int got = cbc_pass(ctx, encrypt, in, n, out);
  if (got >= 0) mark.calls_succeeded();
  return got;
}

using Cbc = int (*)(const EVP_CIPHER*, bool, const unsigned char*, const unsigned char*,
                    const unsigned char*, int, unsigned char*);

// The kernel's generator, looping over short reads and EINTR; where getrandom is missing or
// filtered (ENOSYS, EPERM), OpenSSL's generator.
bool draw(unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != ENOSYS && errno != EPERM) return false;
      return n <= INT_MAX && RAND_bytes(p, static_cast<int>(n)) == 1;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool random_chars(char* out, std::size_t n) { return bench::random_chars(out, n, draw); }

bool is_code(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == '\0' || std::strchr(bench::kAlphabet, p[i]) == nullptr) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// n bytes from exactly 2n hex digits of either case.
bool from_hex(const std::string& text, unsigned char* out, std::size_t n) {
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(16 * high + low);
  }
  return true;
}

// The token's AES-256 key: the first 32 lower-case hex digits of the MAC of the key text
// under the salt, as ASCII bytes.
bool token_key(const std::string& key_text, const char* salt, unsigned char (&key)[32]) {
  unsigned char mac[32];
  const bool ok = hmac_sha256(salt, 8, key_text.data(), key_text.size(), mac);
  if (ok) hex_into(reinterpret_cast<char*>(key), mac, 16, kHexLower);
  OPENSSL_cleanse(mac, sizeof mac);
  return ok;
}

std::string qr_token(Cbc pass, std::string& key_text, std::string& code, std::string& salt,
                     const char (&chars)[16]) {
  // chars: the salt, then the filler of the plaintext block.
  unsigned char aes_key[32];
  unsigned char block[16];
  unsigned char ct[32];
  std::string token;
  if (token_key(key_text, chars, aes_key)) {
    std::memcpy(block, code.data(), 8);
    std::memcpy(block + 8, chars + 8, 8);
    if (pass(EVP_aes_256_cbc(), true, aes_key, bench::kFixedIv, block, 16, ct) == 32)
      token = hex(ct, 32, kHexLower);
  }
  OPENSSL_cleanse(aes_key, sizeof aes_key);
  OPENSSL_cleanse(block, sizeof block);
  if (!token.empty()) salt.assign(chars, 8);
  return token;
}

// The by-value copies of the key text and the code are key material and plaintext held by
// the call, so they are wiped too, as the header's wiping rule says.
void wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

}  // namespace

std::string base64_encode(const unsigned char* data, int len) {
  if (bad_input(data, len) || len > INT_MAX / 4 * 3) return {};
  std::string text(4 * ((static_cast<std::size_t>(len) + 2) / 3), '\0');
  // EVP_EncodeBlock also writes the terminating zero, into the string's own terminator.
  if (len > 0) EVP_EncodeBlock(bytes_of(text), data, len);
  return text;
}

int base64_decode(const unsigned char* data, int len, unsigned char* out, int* out_len) {
  if (out_len == nullptr) return -1;
  if (bad_input(data, len) || (out == nullptr && len > 0)) {
    *out_len = -1;
    return 0;
  }
  // What the block decoder skips or drops at the ends, removed first.
  const unsigned char* p = data;
  int n = len;
  while (n > 0 && (*p == ' ' || *p == '\t')) {
    ++p;
    --n;
  }
  while (n > 3) {
    unsigned char c = p[n - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '-') break;
    --n;
  }
  if (n % 4 != 0) {
    *out_len = -1;
    return 0;
  }
  int pad = 0;
  while (pad < 3 && pad < n && p[n - 1 - pad] == '=') ++pad;
  if (pad > 2 || std::memchr(p, '=', static_cast<std::size_t>(n - pad)) != nullptr) {
    *out_len = -1;
    return 0;
  }
  int got = n > 0 ? EVP_DecodeBlock(out, p, n) : 0;
  *out_len = got < 0 ? -1 : got - pad;
  return 0;
}

// The ciphertext is made and encoded a slice at a time through a buffer on the stack: slices
// of a multiple of 48 bytes (whole cipher blocks and whole Base64 groups) encode to consecutive
// stretches of the text, so no buffer of the whole ciphertext is needed.
namespace {

template <bool kKept, bool kMark>
std::string aes_encrypt_in(const unsigned char* data, int len, const unsigned char* key_text) {
  if (key_text == nullptr || bad_input(data, len) || len > INT_MAX / 4 * 3 - 16) return {};
  constexpr int kSlice = 48 * 100;
  const int ct_len = (len / 16 + 1) * 16;
  std::string text(4 * ((static_cast<std::size_t>(ct_len) + 2) / 3), '\0');
  unsigned char key[16];
  bench::text_key(key, key_text);
  ErrorMark<kMark> mark;
  // On the stack: a heap wrapper would add an allocation that OpenSSL's sequence does not have.
  std::optional<CipherCtx> fresh;
  EVP_CIPHER_CTX* ctx = nullptr;
  if (kKept) {
    ctx = kept_context(EVP_aes_128_cbc(), key, bench::kFixedIv, true);
  } else {
    fresh.emplace(EVP_aes_128_cbc(), key, bench::kFixedIv, true);
    ctx = fresh->get();
  }
  OPENSSL_cleanse(key, sizeof key);
  if (ctx == nullptr) return {};
  unsigned char ct[kSlice + 16];
  unsigned char* at = bytes_of(text);
  int done = 0;
  while (true) {
    const int n = std::min(kSlice, len - done);
    const bool last = done + n == len;
    int got = 0;
    int tail = 0;
    if ((n > 0 && EVP_CipherUpdate(ctx, ct, &got, data + done, n) != 1) ||
        (last && EVP_CipherFinal_ex(ctx, ct + got, &tail) != 1))
      return {};
    // Every slice but the last is whole blocks, so the update writes it all.
    at += EVP_EncodeBlock(at, ct, got + tail);
    done += n;
    if (last) break;
  }
  mark.calls_succeeded();
  return text;
}

// The ciphertext is decoded into the caller's buffer, which has room for it, and decrypted
// there in place.
int aes_decrypt_in(Cbc pass, const unsigned char* data, int len, const unsigned char* key_text,
                   unsigned char* out, int* out_len) {
  if (out_len == nullptr) return -1;
  *out_len = 0;
  if (key_text == nullptr || out == nullptr || bad_input(data, len)) return -1;
  int ct_len = -1;
  base64_decode(data, len, out, &ct_len);
  if (ct_len <= 0 || ct_len % 16 != 0) return -1;
  unsigned char key[16];
  bench::text_key(key, key_text);
  const int got = pass(EVP_aes_128_cbc(), false, key, bench::kFixedIv, out, ct_len, out);
  OPENSSL_cleanse(key, sizeof key);
  if (got < 0) return -1;
  *out_len = got;
  return 0;
}

int aes256_encrypt_in(Cbc pass, const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  if (bad_input(data, len) || key == nullptr || iv == nullptr || out == nullptr ||
      len > INT_MAX - 16)
    return -1;
  return pass(EVP_aes_256_cbc(), true, key, iv, data, len, out);
}

int aes256_decrypt_in(Cbc pass, const unsigned char* data, int len, const unsigned char* key,
                      const unsigned char* iv, unsigned char* out) {
  if (data == nullptr || len <= 0 || len % 16 != 0 || key == nullptr || iv == nullptr ||
      out == nullptr)
    return -1;
  return pass(EVP_aes_256_cbc(), false, key, iv, data, len, out);
}

}  // namespace

std::string md5_digest(const unsigned char* data, int len) {
  unsigned char d[16];
  if (bad_input(data, len) || !md5(data, static_cast<std::size_t>(len), d)) return {};
  return hex(d, sizeof d, kHexUpper);
}

std::string sha1_digest(const unsigned char* data, int len) {
  unsigned char d[20];
  if (bad_input(data, len) || !sha1(data, static_cast<std::size_t>(len), d)) return {};
  return hex(d, sizeof d, kHexUpper);
}

std::string sha256_encrypt(std::string input) { return sha256_of(input); }

std::string sha256_of(const std::string& input) {
  unsigned char d[32];
  if (!sha256(input.data(), input.size(), d)) return {};
  return hex(d, sizeof d, kHexLower);
}

std::string hmac_sha256_encrypt(std::string data, std::string key) {
  std::string text = hmac_sha256_of(data, key);
  // The by-value copies: the key is key material, and the message may be (the token's key
  // derivation passes a key text as the message).
  wipe(key);
  wipe(data);
  return text;
}

std::string hmac_sha256_of(const std::string& data, const std::string& key) {
  unsigned char mac[32];
  std::string text;
  if (hmac_sha256(key.data(), key.size(), data.data(), data.size(), mac))
    text = hex(mac, sizeof mac, kHexLower);
  OPENSSL_cleanse(mac, sizeof mac);
  return text;
}

std::string rand_code(int count) { return bench::random_code(count, draw); }

std::string qr_code_encrypt_two_draws(std::string key_text, std::string code, std::string& salt) {
  std::string token;
  char chars[16];
  if (code.size() == 8 && random_chars(chars, 8) && random_chars(chars + 8, 8)) {
    token = qr_token(cbc<false>, key_text, code, salt, chars);
    OPENSSL_cleanse(chars, sizeof chars);
  }
  wipe(key_text);
  wipe(code);
  return token;
}

// A sealed block is exactly 16 bytes (its padding a whole block of 0x10) whose last 8 are
// code characters; anything else is refused.
namespace {

std::string qr_code_decrypt_in(Cbc pass, std::string& key_text, const std::string& salt,
                               const std::string& token) {
  std::string code;
  unsigned char ct[32];
  if (salt.size() == 8 && is_code(salt.data(), 8) && from_hex(token, ct, sizeof ct)) {
    unsigned char aes_key[32];
    unsigned char block[32];
    if (token_key(key_text, salt.data(), aes_key) &&
        pass(EVP_aes_256_cbc(), false, aes_key, bench::kFixedIv, ct, 32, block) == 16 &&
        is_code(reinterpret_cast<char*>(block) + 8, 8))
      code.assign(reinterpret_cast<char*>(block), 8);
    OPENSSL_cleanse(aes_key, sizeof aes_key);
    OPENSSL_cleanse(block, sizeof block);
  }
  wipe(key_text);
  return code;
}

std::string qr_code_encrypt_in(Cbc pass, std::string& key_text, std::string& code,
                               std::string& salt) {
  std::string token;
  char chars[16];
  if (code.size() == 8 && random_chars(chars, sizeof chars)) {
    token = qr_token(pass, key_text, code, salt, chars);
    OPENSSL_cleanse(chars, sizeof chars);
  }
  wipe(key_text);
  wipe(code);
  return token;
}

}  // namespace

namespace {
template <bool kKept, bool kMark>
constexpr Cbc pass_of() {
  return kKept ? cbc_kept<kMark> : cbc<kMark>;
}
}  // namespace

template <bool kKept, bool kMark>
std::string Ciphers<kKept, kMark>::aes_encrypt(const unsigned char* data, int len,
                                               const unsigned char* key_text) {
  return aes_encrypt_in<kKept, kMark>(data, len, key_text);
}
template <bool kKept, bool kMark>
int Ciphers<kKept, kMark>::aes_decrypt(const unsigned char* data, int len,
                                       const unsigned char* key_text, unsigned char* out,
                                       int* out_len) {
  return aes_decrypt_in(pass_of<kKept, kMark>(), data, len, key_text, out, out_len);
}
template <bool kKept, bool kMark>
int Ciphers<kKept, kMark>::aes256_encrypt(const unsigned char* data, int len,
                                          const unsigned char* key, const unsigned char* iv,
                                          unsigned char* out) {
  return aes256_encrypt_in(pass_of<kKept, kMark>(), data, len, key, iv, out);
}
template <bool kKept, bool kMark>
int Ciphers<kKept, kMark>::aes256_decrypt(const unsigned char* data, int len,
                                          const unsigned char* key, const unsigned char* iv,
                                          unsigned char* out) {
  return aes256_decrypt_in(pass_of<kKept, kMark>(), data, len, key, iv, out);
}
template <bool kKept, bool kMark>
std::string Ciphers<kKept, kMark>::qr_code_encrypt(std::string key_text, std::string code,
                                                   std::string& salt) {
  return qr_code_encrypt_in(pass_of<kKept, kMark>(), key_text, code, salt);
}
template <bool kKept, bool kMark>
std::string Ciphers<kKept, kMark>::qr_code_decrypt(std::string key_text, std::string salt,
                                                   std::string token) {
  return qr_code_decrypt_in(pass_of<kKept, kMark>(), key_text, salt, token);
}

template struct Ciphers<false, false>;
template struct Ciphers<false, true>;
template struct Ciphers<true, false>;
template struct Ciphers<true, true>;

}  // namespace openssl_floor
