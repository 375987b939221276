// SPDX-License-Identifier: Apache-2.0
// One CipherSession, kept for the whole fuzzing run, against the free functions and against
// OpenSSL's own CBC with its own padding: all three make the same sequence of calls, read
// from the input, and every call must give the same verdict and plaintext on all three, and
// the same result and bytes in equal output buffers on the first two. A fault that the
// session and the free functions share (their padding check is one piece of code) shows as a
// disagreement with OpenSSL.
// Input: a sequence of calls, each an operation byte, then its fields:
//   op % 10: 0 AesEncrypt, 1 AesDecrypt, 2 Aes256Encrypt, 3 AES256Decrypt (op / 10 % 2: in
//           place), 4 QRCodeEncrypt, 5 QRCodeDecrypt, 6 Clear(), 7 move the session into a
//           new one, 8 decrypt the last ciphertext made, damaged by the next byte, 9 decrypt
//           the data as plaintext blocks encrypted without padding (so the last block, and
//           with it the padding, is the fuzzer's own);
//   a key byte: its low 2 bits pick one of four keys (key texts, raw keys, token key texts),
//           its next 2 bits one of four IVs, so that keys repeat under fresh IVs;
//   a length byte L, then L bytes of data (the plaintext, text, ciphertext, code, salt and
//           token as the operation needs; the token and salt of the last seal when L is 0).
// Properties: equal results, equal output bytes and lengths for every call, whatever came
// before on the session; OpenSSL's verdict and plaintext for every cipher call; a sealed
// token opens through the other side too. Blocks are exact heap sizes, as in the other
// targets.
#include <KorvelSecurity.h>

#include <openssl/err.h>

#include <utility>

#include "aes_key_text.h"
#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::bytes_of;
namespace ks = KorvelSecurity;

namespace {

const char* const kKeyTexts[4] = {"", "session key text", "a key text longer than sixteen", "k"};
const std::string kKeys[4] = {std::string(32, '\0'), std::string(32, 'k'),
                              "0123456789abcdef0123456789ABCDEF", std::string(32, '\xff')};
const std::string kIvs[4] = {std::string(16, '\0'), "7F3A9C04E1B65D28", std::string(16, 'i'),
                             "fedcba9876543210"};

// The ciphertexts and tokens the calls made last, so that later calls can decrypt them.
struct Memory {
  std::string text, cipher, salt, token;
  int key = 0, iv = 0;
};

constexpr unsigned char kFill = 0xA5;

const unsigned char* text_key_of(int key) {
  static const korvel_fuzz::AesKeyText kRaw[4] = {
      korvel_fuzz::AesKeyText(kKeyTexts[0]), korvel_fuzz::AesKeyText(kKeyTexts[1]),
      korvel_fuzz::AesKeyText(kKeyTexts[2]), korvel_fuzz::AesKeyText(kKeyTexts[3])};
  return kRaw[key].raw;
}

// OpenSSL's verdict on a decryption: the plaintext, or false. The refusal it pushes onto the
// error queue is taken off, so that the library's calls meet the queue as the run left it.
bool openssl_decrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                     const std::string& in, std::string* plain) {
  const bool ok = !in.empty() && in.size() % 16 == 0 &&
                  korvel_fuzz::openssl_cbc(cipher, false, key, iv, in, plain);
  ERR_clear_error();
  return ok;
}

// A decryption's result (the plaintext length, or -1) and plaintext agree with OpenSSL's.
void check_against_openssl(int result, const unsigned char* out, const EVP_CIPHER* cipher,
                           const unsigned char* key, const unsigned char* iv,
                           const std::string& in) {
  std::string plain;
  const bool ok = openssl_decrypt(cipher, key, iv, in, &plain);
  FUZZ_CHECK(ok ? result >= 0 : result == -1);
  if (ok)
    FUZZ_CHECK(result == static_cast<int>(plain.size()) &&
               std::memcmp(out, plain.data(), plain.size()) == 0);
}

// Whole blocks of data (zeros after it, at least one block) encrypted with OpenSSL's padding
// off: the last plaintext block, which the decryption takes for padding, is the input's.
std::string unpadded_cipher(const EVP_CIPHER* cipher, const unsigned char* key,
                            const unsigned char* iv, std::string data) {
  data.resize(data.empty() ? 16 : (data.size() + 15) / 16 * 16, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  std::string out(data.size(), '\0');
  int n = 0;
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, key, iv, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n, bytes_of(data),
                        static_cast<int>(data.size())) != 1 ||
      n != static_cast<int>(data.size()))
    std::abort();
  return out;
}

void text_decrypt(ks::CipherSession& session, const std::string& text, int key) {
  const Block in(text);
  const std::size_t out_size = ks::AesDecryptSize(in.len());
  Block a(out_size, kFill), b(out_size, kFill);
  int na = 12345, nb = 12345;
  const char* key_text = kKeyTexts[key];
  const int ra = ks::AesDecrypt(in.data(), in.len(), bytes_of(key_text), a.data(), &na);
  const int rb = session.AesDecrypt(in.data(), in.len(), bytes_of(key_text), b.data(), &nb);
  FUZZ_CHECK(ra == rb && na == nb);
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), a.size()) == 0);
  // OpenSSL's verdict on the ciphertext, where the text is Base64 at all.
  Block bytes(ks::Base64DecodeSize(in.len()) + 1, 0);
  int n = -1;
  ks::Base64Decode(in.data(), in.len(), bytes.data(), &n);
  if (n >= 0)
    check_against_openssl(ra == 0 ? na : -1, a.data(), EVP_aes_128_cbc(), text_key_of(key),
                          korvel_fuzz::kFixedIv, bytes.str(static_cast<size_t>(n)));
}

void buffer_decrypt(ks::CipherSession& session, const std::string& cipher, int key, int iv,
                    bool in_place) {
  const std::size_t out_size = ks::AES256DecryptSize(static_cast<int>(cipher.size()));
  Block a(out_size, kFill), b(out_size, kFill);
  std::memcpy(a.data(), cipher.data(), cipher.size());
  std::memcpy(b.data(), cipher.data(), cipher.size());
  const Block in(cipher);
  const int n = static_cast<int>(cipher.size());
  const int ra = ks::AES256Decrypt(in_place ? a.data() : in.data(), n, bytes_of(kKeys[key]),
                                   bytes_of(kIvs[iv]), a.data());
  const int rb = session.AES256Decrypt(in_place ? b.data() : in.data(), n, bytes_of(kKeys[key]),
                                       bytes_of(kIvs[iv]), b.data());
  FUZZ_CHECK(ra == rb);
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), a.size()) == 0);
  check_against_openssl(ra, a.data(), EVP_aes_256_cbc(), bytes_of(kKeys[key]), bytes_of(kIvs[iv]),
                        cipher);
}

void text_encrypt(ks::CipherSession& session, const std::string& data, int key, Memory& memory) {
  const Block plain(data);
  const std::string a = ks::AesEncrypt(plain.data(), plain.len(), bytes_of(kKeyTexts[key]));
  const std::string b = session.AesEncrypt(plain.data(), plain.len(), bytes_of(kKeyTexts[key]));
  FUZZ_CHECK(a == b);
  std::string want;
  FUZZ_CHECK(korvel_fuzz::openssl_cbc(EVP_aes_128_cbc(), true, text_key_of(key),
                                      korvel_fuzz::kFixedIv, data, &want));
  FUZZ_CHECK(a == korvel_fuzz::openssl_base64(want));
  memory.text = a;
  memory.key = key;
}

void buffer_encrypt(ks::CipherSession& session, const std::string& data, int key, int iv,
                    bool in_place, Memory& memory) {
  const size_t out_size = ks::Aes256EncryptSize(static_cast<int>(data.size()));
  Block a(out_size, kFill), b(out_size, kFill);
  std::memcpy(a.data(), data.data(), data.size());
  std::memcpy(b.data(), data.data(), data.size());
  const Block plain(data);
  const int n = static_cast<int>(data.size());
  const int ra = ks::Aes256Encrypt(in_place ? a.data() : plain.data(), n, bytes_of(kKeys[key]),
                                   bytes_of(kIvs[iv]), a.data());
  const int rb = session.Aes256Encrypt(in_place ? b.data() : plain.data(), n, bytes_of(kKeys[key]),
                                       bytes_of(kIvs[iv]), b.data());
  FUZZ_CHECK(ra == rb && ra == static_cast<int>(out_size));
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), out_size) == 0);
  std::string want;
  FUZZ_CHECK(korvel_fuzz::openssl_cbc(EVP_aes_256_cbc(), true, bytes_of(kKeys[key]),
                                      bytes_of(kIvs[iv]), data, &want));
  FUZZ_CHECK(a.str(out_size) == want);
  memory.cipher = want;
  memory.key = key;
  memory.iv = iv;
}

void step(ks::CipherSession& session, korvel_fuzz::Reader& in, Memory& memory) {
  const uint8_t op = in.byte();
  const uint8_t key_byte = in.byte();
  const int key = key_byte & 3;
  const int iv = key_byte >> 2 & 3;
  const size_t len = in.byte();
  const std::string data = in.bytes(len);
  const bool in_place = op / 10 % 2 == 1;

  switch (op % 10) {
    case 0:
      text_encrypt(session, data, key, memory);
      break;
    case 1:
      text_decrypt(session, len == 0 ? memory.text : data, key);
      break;
    case 2:
      buffer_encrypt(session, data, key, iv, in_place, memory);
      break;
    case 3:
      buffer_decrypt(session, len == 0 ? memory.cipher : data, key, iv, in_place);
      break;
    case 4: {
      std::string salt_a = "unchanged", salt_b = "unchanged";
      const std::string a = ks::QRCodeEncrypt(kKeyTexts[key], data, salt_a);
      const std::string b = session.QRCodeEncrypt(kKeyTexts[key], data, salt_b);
      FUZZ_CHECK(a.empty() == b.empty());
      if (a.empty()) {
        FUZZ_CHECK(data.size() != 8 && salt_a == "unchanged" && salt_b == "unchanged");
        break;
      }
      FUZZ_CHECK(session.QRCodeDecrypt(kKeyTexts[key], salt_a, a) == data);
      FUZZ_CHECK(ks::QRCodeDecrypt(kKeyTexts[key], salt_b, b) == data);
      memory.salt = salt_b;
      memory.token = b;
      memory.key = key;
      break;
    }
    case 5: {
      const std::string salt = len == 0 ? memory.salt : data.substr(0, 8);
      const std::string token = len == 0 ? memory.token : data.substr(data.size() < 8 ? 0 : 8);
      FUZZ_CHECK(ks::QRCodeDecrypt(kKeyTexts[key], salt, token) ==
                 session.QRCodeDecrypt(kKeyTexts[key], salt, token));
      break;
    }
    case 6:
      session.Clear();
      break;
    case 7: {
      ks::CipherSession moved(std::move(session));
      session = std::move(moved);
      break;
    }
    case 8: {
      // The last ciphertext, text or token under its own key, with one byte changed.
      std::string cipher = memory.cipher, token = memory.token;
      if (!cipher.empty()) {
        char& c = cipher[len % cipher.size()];
        c = static_cast<char>(c ^ (1 | key));
      }
      if (!token.empty())
        token[len % token.size()] = "0123456789abcdef"[static_cast<size_t>(key) * 4 + (len & 3)];
      buffer_decrypt(session, cipher, memory.key, memory.iv, in_place);
      text_decrypt(session, memory.text, memory.key);
      FUZZ_CHECK(ks::QRCodeDecrypt(kKeyTexts[memory.key], memory.salt, token) ==
                 session.QRCodeDecrypt(kKeyTexts[memory.key], memory.salt, token));
      break;
    }
    case 9: {
      buffer_decrypt(
          session,
          unpadded_cipher(EVP_aes_256_cbc(), bytes_of(kKeys[key]), bytes_of(kIvs[iv]), data), key,
          iv, in_place);
      text_decrypt(session,
                   korvel_fuzz::openssl_base64(unpadded_cipher(EVP_aes_128_cbc(), text_key_of(key),
                                                               korvel_fuzz::kFixedIv, data)),
                   key);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  // One session for the whole run: each input continues where the last one left it.
  static ks::CipherSession session;
  korvel_fuzz::Reader in(data, size);
  Memory memory;
  while (in.left() > 0) step(session, in, memory);
  return 0;
}
