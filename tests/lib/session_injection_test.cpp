// SPDX-License-Identifier: Apache-2.0
// A session that keeps its keys gives every call the free function's result whatever failed
// before it: an OpenSSL call failed in a call under the held key, or in the re-key to another
// key, leaves nothing that a later call under either key could meet. Each call of a row is
// run with each of its wrapped OpenSSL calls failed in turn (injection.h), between good calls
// under the same key and under another, with the caller's error queue empty.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/err.h>

#include <functional>
#include <string>

#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kKeyA = pattern(32, 11, 0), kKeyB = pattern(32, 11, 1);
const std::string kIvA = pattern(16, 13, 0), kIvB = pattern(16, 13, 1);
const char* const kTextKeyA = "injected session key A";
const char* const kTextKeyB = "injected session key B";

// What a call gave: its result and its output buffer, which starts as the sentinel.
using Call =
    std::function<std::string(ks::CipherSession*, const std::string& key, const std::string& iv)>;

struct Row : NamedRow {
  Call call;
};

std::string outcome(int r, const Bytes& out) {
  return std::to_string(r) + " " + to_hex(std::string(out.begin(), out.end()));
}

Call buffer_encrypt_of(std::size_t n) {
  const std::string plain = pattern(n, 17, 5);
  return [plain](ks::CipherSession* s, const std::string& key, const std::string& iv) {
    Bytes out = sentinels(plain.size() + 16);
    const int r = s ? s->Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(key),
                                       bytes_of(iv), out.data())
                    : ks::Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(key),
                                        bytes_of(iv), out.data());
    return outcome(r, out);
  };
}

// The ciphertext is A's, so B's key refuses it: both outcomes are compared all the same.
Call buffer_decrypt_of(std::size_t n) {
  const std::string cipher = buffer_encrypt(pattern(n, 19, 7), kKeyA, kIvA);
  return [cipher](ks::CipherSession* s, const std::string& key, const std::string& iv) {
    Bytes out = sentinels(cipher.size() + 16);
    const int r = s ? s->AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(key),
                                       bytes_of(iv), out.data())
                    : ks::AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(key),
                                        bytes_of(iv), out.data());
    return outcome(r, out);
  };
}

// The text cipher has one IV: iv picks the plaintext instead, so the calls still differ.
const char* text_key(const std::string& key) { return key == kKeyA ? kTextKeyA : kTextKeyB; }

Call text_encrypt_of(std::size_t n) {
  return [n](ks::CipherSession* s, const std::string& key, const std::string& iv) {
    const std::string plain = pattern(n, 23, static_cast<unsigned char>(iv[0]));
    const char* k = text_key(key);
    return s ? s->AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(k))
             : ks::AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(k));
  };
}

Call text_decrypt_of(std::size_t n) {
  const std::string plain = pattern(n, 29, 3);
  const std::string text = ks::AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(kTextKeyA));
  return [text](ks::CipherSession* s, const std::string& key, const std::string&) {
    Bytes out = sentinels(ks::AesDecryptSize(length_of(text)));
    int len = 12345;
    const char* k = text_key(key);
    const int r =
        s ? s->AesDecrypt(bytes_of(text), length_of(text), bytes_of(k), out.data(), &len)
          : ks::AesDecrypt(bytes_of(text), length_of(text), bytes_of(k), out.data(), &len);
    return outcome(r, out) + " " + std::to_string(len);
  };
}

// Short inputs take one update, long ones three (cipher/cbc.cpp).
const Row kRows[] = {
    {"Aes256Encrypt_Short", buffer_encrypt_of(45)}, {"Aes256Encrypt_Long", buffer_encrypt_of(300)},
    {"AES256Decrypt_Short", buffer_decrypt_of(45)}, {"AES256Decrypt_Long", buffer_decrypt_of(300)},
    {"AesEncrypt_Short", text_encrypt_of(45)},      {"AesEncrypt_Long", text_encrypt_of(300)},
    {"AesDecrypt_Short", text_decrypt_of(45)},      {"AesDecrypt_Long", text_decrypt_of(300)},
};

class SessionInjection : public testing::TestWithParam<Row> {};

// The call under test, with its k-th wrapped call failed: the failure signal, and the queue,
// empty before, empty after. False once k is past the call's wrapped calls.
bool fails_at(long k, const Call& call, ks::CipherSession& session, const std::string& key,
              const std::string& iv, const std::string& good) {
  ERR_clear_error();
  std::string failed, got;
  {
    const korvel_inject::Counting counting(k);
    got = call(&session, key, iv);
    failed = counting.failed();
  }
  if (failed.empty()) {
    EXPECT_EQ(good, got);
    return false;
  }
  SCOPED_TRACE("failed: " + failed);
  EXPECT_TRUE(got.empty() || got.rfind("-1 ", 0) == 0) << "no failure signal: " << got;
  EXPECT_EQ(0u, ERR_peek_error()) << "the failed call left an entry on an empty queue";
  return true;
}

TEST_P(SessionInjection, FailuresUnderTheHeldKeyAndInTheReKeyLeaveNoTrace) {
  const Call& call = GetParam().call;
  const std::string a1 = call(nullptr, kKeyA, kIvA), a2 = call(nullptr, kKeyA, kIvB);
  const std::string b1 = call(nullptr, kKeyB, kIvA);
  // Under the held key: the slot keeps A from the first call, the failed one meets it.
  for (long k = 1;; ++k) {
    SCOPED_TRACE("under the held key, failing wrapped call " + std::to_string(k));
    ks::CipherSession session;
    ASSERT_EQ(a1, call(&session, kKeyA, kIvA));
    if (!fails_at(k, call, session, kKeyA, kIvB, a2)) break;
    EXPECT_EQ(a2, call(&session, kKeyA, kIvB));
    EXPECT_EQ(a1, call(&session, kKeyA, kIvA));
    EXPECT_EQ(b1, call(&session, kKeyB, kIvA));
    EXPECT_EQ(0u, ERR_peek_error()) << "a good call left an entry on an empty queue";
  }
  // In the re-key from A to B, then back to A.
  for (long k = 1;; ++k) {
    SCOPED_TRACE("re-keying to another key, failing wrapped call " + std::to_string(k));
    ks::CipherSession session;
    ASSERT_EQ(a1, call(&session, kKeyA, kIvA));
    if (!fails_at(k, call, session, kKeyB, kIvA, b1)) break;
    EXPECT_EQ(a2, call(&session, kKeyA, kIvB));
    EXPECT_EQ(b1, call(&session, kKeyB, kIvA));
    EXPECT_EQ(a1, call(&session, kKeyA, kIvA));
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SessionInjection, testing::ValuesIn(kRows), RowName());

// The header's key lifetime, read from the calls a session makes: a call under the held key
// keys no context (no EVP_CipherInit of any kind). A cipher call refused before keying
// leaves the held key; a token call drops its direction's, refused or not, so the next call
// of that direction re-keys; the other direction keeps its own.
bool keys_a_context(const std::function<void()>& call) {
  const korvel_inject::Counting counting;
  call();
  return counting.trace().find("EVP_CipherInit") != std::string::npos;
}

TEST(SessionKeyLifetime, TokenCallsDropTheirDirectionsHeldKeyRefusedOrNot) {
  const std::string plain = pattern(45, 17, 5);
  const std::string cipher = buffer_encrypt(plain, kKeyA, kIvA);
  std::string salt;
  const std::string token = ks::QRCodeEncrypt("token key text", "CODE1234", salt);
  ks::CipherSession s;
  unsigned char out[96];
  const auto encrypt = [&] {
    EXPECT_EQ(48, s.Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(kKeyA),
                                  bytes_of(kIvA), out));
  };
  const auto decrypt = [&] {
    EXPECT_EQ(45, s.AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(kKeyA),
                                  bytes_of(kIvA), out));
  };
  const struct {
    const char* name;
    bool seals;  // the encrypting direction's, or the decrypting one's
    std::function<void()> call;
  } tokens[] = {
      {"a token sealed", true,
       [&] {
         std::string t;
         EXPECT_EQ(64u, s.QRCodeEncrypt("k", "CODE1234", t).size());
       }},
      {"a code refused", true,
       [&] {
         std::string t;
         EXPECT_EQ("", s.QRCodeEncrypt("k", "CODE123", t));
       }},
      {"a token opened", false,
       [&] { EXPECT_EQ("CODE1234", s.QRCodeDecrypt("token key text", salt, token)); }},
      {"a salt refused", false,
       [&] { EXPECT_EQ("", s.QRCodeDecrypt("token key text", "bad salt", token)); }},
      {"a token refused", false,
       [&] { EXPECT_EQ("", s.QRCodeDecrypt("token key text", salt, "00")); }},
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.name);
    encrypt();
    decrypt();
    ASSERT_FALSE(keys_a_context(encrypt)) << "the held key was not kept";
    ASSERT_FALSE(keys_a_context(decrypt)) << "the held key was not kept";
    t.call();
    EXPECT_EQ(t.seals, keys_a_context(encrypt));
    EXPECT_EQ(!t.seals, keys_a_context(decrypt));
  }
  // A cipher call refused before keying, or one of another function, leaves the held key.
  encrypt();
  int len = 0;
  EXPECT_EQ(-1, s.AES256Decrypt(bytes_of(cipher), 17, bytes_of(kKeyB), bytes_of(kIvA), out));
  EXPECT_EQ(-1, s.AesDecrypt(bytes_of("not Base64!"), 11, bytes_of(kTextKeyA), out, &len));
  EXPECT_FALSE(keys_a_context(decrypt));
  EXPECT_FALSE(keys_a_context(encrypt));
}

}  // namespace
