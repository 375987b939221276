// SPDX-License-Identifier: Apache-2.0
// Every function leaves OpenSSL's per-thread error queue as the caller had it: whatever it
// pushed is gone when it returns, and none of the caller's entries is lost. A host that reads
// the queue after our call (as SSL_get_error does) must see its own entries only. OpenSSL
// keeps the 15 newest entries of a thread, so the caller's survive while they and the call's
// fit: the checks run with an empty queue, one entry, 13 entries of the caller's, and a full
// queue of 15, which survives because no call pushes an entry unless an OpenSSL step fails
// (a refused decryption included: the padding is the library's check, not OpenSSL's).
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kPlain = "error queue test plaintext";
const char* const kTextKey = "text key";
// A wrong text key and a wrong buffer key whose last block the padding check rejects (checked
// by the rows themselves: each expects its call to fail).
const char* const kWrongTextKey = "other text key";
const std::string kKey = pattern(32, 5, 9);
const std::string kWrongKey = pattern(32, 5, 10);
const std::string kIv = pattern(16, 3, 7);
const unsigned char kOne[1] = {'x'};

std::string text_cipher() {
  return ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey));
}

std::string buffer_cipher() { return buffer_encrypt(kPlain, kKey, kIv); }

int text_decrypt(const std::string& text, const char* key) {
  std::vector<unsigned char> out(ks::AesDecryptSize(length_of(text)));
  int n = 0;
  return ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(key), out.data(), &n);
}

int buffer_decrypt(const std::string& cipher, const std::string& key) {
  std::vector<unsigned char> out(ks::AES256DecryptSize(length_of(cipher)));
  return ciphers().AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(key), bytes_of(kIv),
                                 out.data());
}

int base64_decode_length(const std::string& text) {
  // One byte more, so that data() is not null for an empty text.
  std::vector<unsigned char> out(ks::Base64DecodeSize(length_of(text)) + 1);
  int n = 0;
  ks::Base64Decode(bytes_of(text), length_of(text), out.data(), &n);
  return n;
}

// A stream of two 4 KiB segments sealed, then opened under key (cut to cut bytes, if given):
// whether every call succeeded.
std::string stream_of(const std::string& plain) {
  ks::StreamSealer sealer(ks::StreamSegment::k4KiB);
  std::string stream(ks::kStreamHeaderBytes, '\0');
  if (!sealer.Begin(bytes_of(kKey), nullptr, 0, bytes_of(stream))) return "";
  std::vector<unsigned char> out(sealer.UpdateSize(plain.size()) + 4096);
  std::size_t n = 0, m = 0;
  if (!sealer.Update(bytes_of(plain), plain.size(), out.data(), &n) ||
      !sealer.Final(out.data() + n, &m))
    return "";
  return stream + std::string(out.begin(), out.begin() + static_cast<long>(n + m));
}

const std::string kStreamPlain = pattern(5000, 3, 1);

bool stream_opens(const std::string& stream, const std::string& key) {
  ks::StreamOpener opener(ks::StreamSegment::k4KiB);
  std::vector<unsigned char> out(8192);
  std::size_t n = 0, m = 0;
  return opener.Begin(bytes_of(key), nullptr, 0) &&
         opener.Update(bytes_of(stream), stream.size(), out.data(), &n) &&
         opener.Final(out.data() + n, &m);
}

// Pushes n entries as a caller would; returns their codes, oldest first.
std::vector<unsigned long> push_caller_entries(int n) {
  std::vector<unsigned long> codes;
  for (int i = 0; i < n; ++i) {
    ERR_raise_data(ERR_LIB_USER, 100 + i, "caller entry %d", i);
    codes.push_back(ERR_PACK(ERR_LIB_USER, 0, 100 + i));
  }
  return codes;
}

// Empties the queue; returns the codes it held, oldest first.
std::vector<unsigned long> drain_queue() {
  std::vector<unsigned long> codes;
  while (const unsigned long e = ERR_get_error()) codes.push_back(e);
  return codes;
}

std::string gcm_box() {
  std::vector<unsigned char> out(ks::Aes256GcmSealSize(length_of(kPlain)));
  const int n = ciphers().Aes256GcmSeal(bytes_of(kPlain), length_of(kPlain), nullptr, 0, bytes_of(kKey),
                                  out.data());
  return n < 0 ? "" : string_of(out.data(), n);
}

int gcm_open(const std::string& box, const std::string& key) {
  std::vector<unsigned char> out(ks::Aes256GcmOpenSize(length_of(box)) + 1);
  return ciphers().Aes256GcmOpen(bytes_of(box), length_of(box), nullptr, 0, bytes_of(key), out.data());
}

struct Call : NamedRow {
  void (*run)();  // makes the call and checks its result
};

const Call kCalls[] = {
    {"Base64Encode_Succeeds", [] { EXPECT_EQ("eA==", ks::Base64Encode(kOne, 1)); }},
    {"Base64Encode_NegativeLength", [] { EXPECT_EQ("", ks::Base64Encode(kOne, -1)); }},
    {"Base64Encode_TextTooLongForInt", [] { EXPECT_EQ("", ks::Base64Encode(kOne, 1610612734)); }},
    {"Base64Decode_Succeeds", [] { EXPECT_EQ(1, base64_decode_length("eA==")); }},
    {"Base64Decode_OutsideAlphabet", [] { EXPECT_EQ(-1, base64_decode_length("eA*=")); }},
    {"Base64Decode_PadInside", [] { EXPECT_EQ(-1, base64_decode_length("e=A=")); }},
    {"Base64Decode_NullOutLen",
     [] {
       unsigned char out[3];
       EXPECT_EQ(-1, ks::Base64Decode(bytes_of("eA=="), 4, out, nullptr));
     }},

    {"AesEncrypt_Succeeds", [] { EXPECT_EQ(44u, text_cipher().size()); }},
    {"AesEncrypt_NullKey",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), nullptr)); }},
    {"AesEncrypt_NegativeLength",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(kOne, -1, bytes_of(kTextKey))); }},
    {"AesEncrypt_TextTooLongForInt",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(kOne, 1610612720, bytes_of(kTextKey))); }},
    {"AesDecrypt_Succeeds", [] { EXPECT_EQ(0, text_decrypt(text_cipher(), kTextKey)); }},
    {"AesDecrypt_WrongKey", [] { EXPECT_EQ(-1, text_decrypt(text_cipher(), kWrongTextKey)); }},
    {"AesDecrypt_DamagedCiphertext",
     [] {
       EXPECT_EQ(
           -1, text_decrypt(encode_base64(damage_padding(decode_base64(text_cipher()))), kTextKey));
     }},
    {"AesDecrypt_NotAMultipleOf16", [] { EXPECT_EQ(-1, text_decrypt("QUJDRA==", kTextKey)); }},
    {"AesDecrypt_MalformedBase64",
     [] { EXPECT_EQ(-1, text_decrypt(text_cipher().replace(3, 1, "*"), kTextKey)); }},
    {"AesDecrypt_NullOut",
     [] {
       int n = 0;
       EXPECT_EQ(
           -1, ciphers().AesDecrypt(bytes_of(text_cipher()), 44, bytes_of(kTextKey), nullptr, &n));
     }},

    {"Aes256Encrypt_Succeeds", [] { EXPECT_EQ(32u, buffer_cipher().size()); }},
    {"Aes256Encrypt_NullKey",
     [] {
       unsigned char out[32];
       EXPECT_EQ(-1, ciphers().Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), nullptr,
                                             bytes_of(kIv), out));
     }},
    {"Aes256Encrypt_NegativeLength",
     [] {
       unsigned char out[32];
       EXPECT_EQ(-1,
                 ciphers().Aes256Encrypt(bytes_of(kPlain), -1, bytes_of(kKey), bytes_of(kIv), out));
     }},
    {"AES256Decrypt_Succeeds",
     [] { EXPECT_EQ(length_of(kPlain), buffer_decrypt(buffer_cipher(), kKey)); }},
    {"AES256Decrypt_WrongKey", [] { EXPECT_EQ(-1, buffer_decrypt(buffer_cipher(), kWrongKey)); }},
    {"AES256Decrypt_DamagedCiphertext",
     [] { EXPECT_EQ(-1, buffer_decrypt(damage_padding(buffer_cipher()), kKey)); }},
    {"AES256Decrypt_NotAMultipleOf16",
     [] { EXPECT_EQ(-1, buffer_decrypt(buffer_cipher().substr(0, 20), kKey)); }},
    {"AES256Decrypt_Empty", [] { EXPECT_EQ(-1, buffer_decrypt("", kKey)); }},
    {"AES256Decrypt_NullIv",
     [] {
       unsigned char out[48];
       EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(buffer_cipher()), 32, bytes_of(kKey), nullptr,
                                             out));
     }},

    {"Md5Digest_Succeeds", [] { EXPECT_EQ(32u, ks::Md5Digest(kOne, 1).size()); }},
    {"Md5Digest_NegativeLength", [] { EXPECT_EQ("", ks::Md5Digest(kOne, -1)); }},
    {"Sha1Digest_Succeeds", [] { EXPECT_EQ(40u, ks::Sha1Digest(kOne, 1).size()); }},
    {"Sha1Digest_NullData", [] { EXPECT_EQ("", ks::Sha1Digest(nullptr, 1)); }},
    {"Sha256Encrypt_Succeeds", [] { EXPECT_EQ(64u, ks::Sha256Encrypt(kPlain).size()); }},
    {"HmacSHA256Encrypt_Succeeds",
     [] { EXPECT_EQ(64u, ks::HmacSHA256Encrypt(kPlain, "key").size()); }},
    {"HmacSHA256Encrypt_KeyLongerThanABlock",
     [] { EXPECT_EQ(64u, ks::HmacSHA256Encrypt(kPlain, std::string(100, 'k')).size()); }},

    {"HmacSHA256Verify_Succeeds",
     [] { EXPECT_TRUE(ks::HmacSHA256Verify(kPlain, "key", ks::HmacSHA256Encrypt(kPlain, "key"))); }},
    {"HmacSHA256Verify_WrongMac",
     [] { EXPECT_FALSE(ks::HmacSHA256Verify(kPlain, "key", std::string(64, '0'))); }},
    {"DigestStream_Succeeds",
     [] {
       ks::DigestStream stream = ks::DigestStream::HmacSHA256("key");
       stream.Update(kPlain.data(), kPlain.size());
       EXPECT_EQ(ks::HmacSHA256Encrypt(kPlain, "key"), stream.Final());
     }},

    {"Aes256GcmSeal_Succeeds", [] { EXPECT_EQ(kPlain.size() + 28, gcm_box().size()); }},
    {"Aes256GcmSeal_NullKey",
     [] {
       unsigned char out[64];
       EXPECT_EQ(-1, ciphers().Aes256GcmSeal(bytes_of(kPlain), length_of(kPlain), nullptr, 0, nullptr, out));
     }},
    {"Aes256GcmOpen_Succeeds", [] { EXPECT_EQ(length_of(kPlain), gcm_open(gcm_box(), kKey)); }},
    {"Aes256GcmOpen_WrongKey", [] { EXPECT_EQ(-1, gcm_open(gcm_box(), kWrongKey)); }},
    {"Aes256GcmOpen_ChangedTag",
     [] {
       std::string box = gcm_box();
       box.back() = static_cast<char>(box.back() ^ 1);
       EXPECT_EQ(-1, gcm_open(box, kKey));
     }},
    {"Aes256GcmOpen_Short", [] { EXPECT_EQ(-1, gcm_open(gcm_box().substr(0, 27), kKey)); }},

    {"StreamSealer_Succeeds",
     [] {
       EXPECT_EQ(ks::StreamSealedSize(5000, ks::StreamSegment::k4KiB),
                 stream_of(kStreamPlain).size());
     }},
    {"StreamSealer_NullKey",
     [] {
       unsigned char header[40];
       EXPECT_FALSE(ks::StreamSealer().Begin(nullptr, nullptr, 0, header));
     }},
    {"StreamOpener_Succeeds", [] { EXPECT_TRUE(stream_opens(stream_of(kStreamPlain), kKey)); }},
    {"StreamOpener_WrongKey",
     [] { EXPECT_FALSE(stream_opens(stream_of(kStreamPlain), kWrongKey)); }},
    {"StreamOpener_ChangedSegment",
     [] {
       std::string stream = stream_of(kStreamPlain);
       stream[5000] = static_cast<char>(stream[5000] ^ 4);
       EXPECT_FALSE(stream_opens(stream, kKey));
     }},
    {"StreamOpener_Cut",
     [] { EXPECT_FALSE(stream_opens(stream_of(kStreamPlain).substr(0, 4096), kKey)); }},
    {"StreamOpener_BadHeader", [] { EXPECT_FALSE(stream_opens(std::string(100, '\x27'), kKey)); }},
    {"StreamSegmentCipher_WrongLast",
     [] {
       const std::string stream = stream_of(kStreamPlain);
       ks::StreamSegmentCipher cipher(ks::StreamSegment::k4KiB);
       std::vector<unsigned char> out(4096);
       ASSERT_TRUE(cipher.Resume(bytes_of(kKey), nullptr, 0, bytes_of(stream)));
       EXPECT_FALSE(cipher.OpenSegment(0, true, bytes_of(stream) + 40, 4056, out.data()));
       EXPECT_TRUE(cipher.OpenSegment(0, false, bytes_of(stream) + 40, 4056, out.data()));
     }},

    {"RandCode_Succeeds", [] { EXPECT_EQ(8u, ks::RandCode(8).size()); }},
    {"RandCode_Zero", [] { EXPECT_EQ("", ks::RandCode(0)); }},
    {"QRCodeEncrypt_Succeeds",
     [] {
       std::string salt;
       EXPECT_EQ(64u, ciphers().QRCodeEncrypt("key text", "CODE1234", salt).size());
     }},
    {"QRCodeEncrypt_WrongCodeLength",
     [] {
       std::string salt;
       EXPECT_EQ("", ciphers().QRCodeEncrypt("key text", "CODE123", salt));
     }},
};

class ErrorQueue : public testing::TestWithParam<Call> {};

TEST_P(ErrorQueue, HoldsExactlyTheCallersEntriesAfterwards) {
  for (int caller_entries : {0, 1, 13, 15}) {
    SCOPED_TRACE(caller_entries);
    ERR_clear_error();
    const std::vector<unsigned long> before = push_caller_entries(caller_entries);
    GetParam().run();
    EXPECT_EQ(before, drain_queue());
  }
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, ErrorQueue, testing::ValuesIn(kCalls), RowName());

// The detector itself: OpenSSL's own wrong-key decryption leaves an entry, which the library
// must pop. Without that pop, the rows above would see it.
TEST(ErrorQueueDetector, SeesAWrongKeyEntryOfOpensslItself) {
  ERR_clear_error();
  const std::string cipher = buffer_cipher();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_NE(nullptr, ctx);
  unsigned char out[48];
  int len = 0, more = 0;
  ASSERT_EQ(
      1, EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bytes_of(kWrongKey), bytes_of(kIv)));
  ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out, &len, bytes_of(cipher), length_of(cipher)));
  EXPECT_NE(1, EVP_DecryptFinal_ex(ctx, out + len, &more));
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(1u, drain_queue().size());
}

// What a TLS server sees: its connection's queue is empty, a client's bad tokens make our
// decryption fail fifty times (enough to fill the queue thrice over), and SSL_get_error,
// which reads ERR_peek_error, must still find nothing there.
TEST(ErrorQueueTlsHost, FailedDecryptionsLeaveNothingForSslGetError) {
  ERR_clear_error();
  const std::string cipher = buffer_cipher();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(-1, buffer_decrypt(cipher, kWrongKey));
  EXPECT_EQ(0u, ERR_peek_error());
}

}  // namespace
