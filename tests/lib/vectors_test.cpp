// SPDX-License-Identifier: Apache-2.0
// Known answers from the files in vectors/: published vectors (RFC 4648, RFC 1321, FIPS 180,
// RFC 4231, NIST SP 800-38A and CAVP) and cases generated with Python as an independent
// oracle. Each file names its source in its header.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <memory>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// Each row is checked in both directions, so an encoder and a decoder that share a mistake still
// fail against the file's text.
TEST(Vectors, Base64EncodesAndDecodes) {
  for (const char* file : {"base64_rfc4648.txt", "base64_python.txt"}) {
    for (const Vector& v : read_vectors(file)) {
      // The trace adds the row's position to a failure message, since one test runs through many
      // rows.
      SCOPED_TRACE(v.where);
      const std::string& bytes = v["bytes"];
      const std::string& text = v["text"];
      EXPECT_EQ(text, ks::Base64Encode(bytes_of(bytes), length_of(bytes)));
      EXPECT_EQ(bytes, decode_base64(text));
    }
  }
}

// The digest column is held as raw bytes and turned into upper-case hex here, so the comparison
// also pins the letter case of the result.
TEST(Vectors, Md5IsUpperCaseHex) {
  for (const Vector& v : read_vectors("md5_rfc1321.txt")) {
    SCOPED_TRACE(v.where);
    EXPECT_EQ(to_upper(to_hex(v["digest"])),
              ks::Md5Digest(bytes_of(v["message"]), length_of(v["message"])));
  }
}

TEST(Vectors, Sha1IsUpperCaseHex) {
  for (const Vector& v : read_vectors("sha1_fips180.txt")) {
    SCOPED_TRACE(v.where);
    EXPECT_EQ(to_upper(to_hex(v["digest"])),
              ks::Sha1Digest(bytes_of(v["message"]), length_of(v["message"])));
  }
}

// Unlike the MD5 and SHA-1 calls, this one takes the string itself rather than a pointer and a
// length, and its hex is compared without to_upper.
TEST(Vectors, Sha256IsLowerCaseHex) {
  for (const Vector& v : read_vectors("sha256_fips180.txt")) {
    SCOPED_TRACE(v.where);
    EXPECT_EQ(to_hex(v["digest"]), ks::Sha256Encrypt(v["message"]));
  }
}

// Zero bytes inside the input count: the three digests see exactly the given bytes.
TEST(Vectors, DigestsOfBinaryInputs) {
  for (const Vector& v : read_vectors("digests_python.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& in = v["message"];
    EXPECT_EQ(to_upper(to_hex(v["md5"])), ks::Md5Digest(bytes_of(in), length_of(in)));
    EXPECT_EQ(to_upper(to_hex(v["sha1"])), ks::Sha1Digest(bytes_of(in), length_of(in)));
    EXPECT_EQ(to_hex(v["sha256"]), ks::Sha256Encrypt(in));
  }
}

// HmacSHA256Encrypt takes the message first and the key second.
TEST(Vectors, HmacSha256) {
  for (const char* file : {"hmac_sha256_rfc4231.txt", "hmac_sha256_python.txt"}) {
    for (const Vector& v : read_vectors(file)) {
      SCOPED_TRACE(v.where);
      const std::string& key = v["key"];
      const std::string& message = v["message"];
      const std::string expected = to_hex(v["mac"]);  // RFC 4231 case 5 gives a prefix only
      const std::string mac = ks::HmacSHA256Encrypt(message, key);
      // The full length is checked on its own, because a row with a shortened MAC would not notice
      // missing digits at the end.
      ASSERT_EQ(64u, mac.size());
      EXPECT_TRUE(is_lower_hex(mac)) << mac;
      // A 16-byte expected MAC gives 32 hex digits, so the first 32 of the 64 are compared; a
      // 32-byte one compares them all.
      EXPECT_EQ(expected, mac.substr(0, expected.size()));
    }
  }
}

// NIST AES-128 vectors through the text cipher, moved onto the fixed IV (see the file header).
TEST(Vectors, Aes128TextCipherMatchesNist) {
  for (const Vector& v : read_vectors("aes128_cbc_nist.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& key = v["key"];
    const std::string& iv = v["iv"];
    std::string plain = v["plaintext"];
    const std::string& cipher = v["ciphertext"];
    ASSERT_EQ(16u, key.size());
    // A key without a zero byte is kept whole, since find then gives npos. A shorter text can
    // match the vector only if the cipher fills the key up with zeros.
    const std::string key_text = key.substr(0, key.find('\0'));  // the terminator ends the key
    // Only trailing zeros may be cut off: 14 key bytes and two zeros pass, while a zero followed
    // by a nonzero byte stops the test.
    ASSERT_EQ(std::string::npos, key.find_first_not_of('\0', key_text.size()))
        << "zero byte inside the key: the vector does not apply";
    ASSERT_TRUE(plain.size() >= 16 && plain.size() % 16 == 0 && cipher.size() == plain.size());
    // CBC XORs the IV into the first block only. The cipher applies kFixedIv itself, which cancels
    // the one mixed in here and leaves plain ^ iv, as in the vector; later blocks chain from equal
    // ciphertext and need no change.
    for (std::size_t i = 0; i < 16; ++i)
      plain[i] = static_cast<char>(plain[i] ^ iv[i] ^ kFixedIv[i]);

    const std::string out = decode_base64(
        ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(key_text.c_str())));
    // Input of whole blocks gains a full block of padding, so 16 bytes become 32. The vector has
    // no such block, and the comparison below stops at its length.
    ASSERT_EQ(plain.size() + 16, out.size());
    EXPECT_EQ(to_hex(cipher), to_hex(out.substr(0, cipher.size())));
  }
}

TEST(Vectors, Aes128TextCipherMatchesPython) {
  for (const Vector& v : read_vectors("aes128_text_python.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& key_text = v["key_text"];
    const std::string& plain = v["plaintext"];
    const std::string& text = v["text"];
    EXPECT_EQ(text,
              ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(key_text.c_str())));

    auto out = heap_bytes(ks::AesDecryptSize(length_of(text)));
    // No plaintext length is negative, so a call that leaves n unwritten cannot pass the length
    // check.
    int n = -2;
    ASSERT_EQ(0, ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(key_text.c_str()),
                                      out.get(), &n));
    // This has to stop the test on a mismatch, because n then sets how many bytes are read from
    // out.
    ASSERT_EQ(length_of(plain), n);
    EXPECT_EQ(to_hex(plain), to_hex(string_of(out.get(), n)));
  }
}

TEST(Vectors, Aes256BufferCipherMatchesNist) {
  for (const Vector& v : read_vectors("aes256_cbc_nist.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& key = v["key"];
    const std::string& iv = v["iv"];
    const std::string& plain = v["plaintext"];
    const std::string& cipher = v["ciphertext"];
    ASSERT_TRUE(key.size() == 32 && iv.size() == 16 && cipher.size() == plain.size());

    // Padding always adds 1 to 16 bytes: 16 bytes of plaintext give 32, and 64 give 80.
    const int padded = 16 * (length_of(plain) / 16 + 1);
    auto out = heap_bytes(ks::Aes256EncryptSize(length_of(plain)));
    ASSERT_EQ(padded, ciphers().Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(key),
                                              bytes_of(iv), out.get()));
    // Only the vector's own blocks are compared; the padding block after them is covered by the
    // decryption below, which must return the unpadded length.
    EXPECT_EQ(to_hex(cipher), to_hex(string_of(out.get(), length_of(cipher))));

    auto back = heap_bytes(ks::AES256DecryptSize(padded));
    ASSERT_EQ(length_of(plain),
              ciphers().AES256Decrypt(out.get(), padded, bytes_of(key), bytes_of(iv), back.get()));
    EXPECT_EQ(to_hex(plain), to_hex(string_of(back.get(), length_of(plain))));
  }
}

}  // namespace
