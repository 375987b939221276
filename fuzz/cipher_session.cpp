// SPDX-License-Identifier: Apache-2.0
// One CipherSession, kept for the whole fuzzing run, against the free functions: both make
// the same sequence of calls, read from the input, and every call must give both the same
// result and the same bytes in equal output buffers.
// Input: a sequence of calls, each an operation byte, then its fields:
//   op % 9: 0 AesEncrypt, 1 AesDecrypt, 2 Aes256Encrypt, 3 AES256Decrypt (op / 9 % 2: in
//           place), 4 QRCodeEncrypt, 5 QRCodeDecrypt, 6 Clear(), 7 move the session into a
//           new one, 8 decrypt the last ciphertext made, damaged by the next byte;
//   a key byte: its low 2 bits pick one of four keys (key texts, raw keys and IVs, token key
//           texts), so keys repeat and change between calls;
//   a length byte L, then L bytes of data (the plaintext, text, ciphertext, code, salt and
//           token as the operation needs; the token and salt of the last seal when L is 0).
// Properties: equal results, equal output bytes and lengths for every call, whatever came
// before on the session; a sealed token opens through the other side too. Blocks are exact
// heap sizes, as in the other targets.
#include <KorvelSecurity.h>

#include <utility>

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
  int key = 0;
};

constexpr unsigned char kFill = 0xA5;

void text_decrypt(ks::CipherSession& session, const std::string& text, const char* key) {
  const Block in(text);
  const std::size_t out_size = ks::AesDecryptSize(in.len());
  Block a(out_size, kFill), b(out_size, kFill);
  int na = 12345, nb = 12345;
  const int ra = ks::AesDecrypt(in.data(), in.len(), bytes_of(key), a.data(), &na);
  const int rb = session.AesDecrypt(in.data(), in.len(), bytes_of(key), b.data(), &nb);
  FUZZ_CHECK(ra == rb && na == nb);
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void buffer_decrypt(ks::CipherSession& session, const std::string& cipher, int key, bool in_place) {
  const std::size_t out_size = ks::AES256DecryptSize(static_cast<int>(cipher.size()));
  Block a(out_size, kFill), b(out_size, kFill);
  std::memcpy(a.data(), cipher.data(), cipher.size());
  std::memcpy(b.data(), cipher.data(), cipher.size());
  const Block in(cipher);
  const int n = static_cast<int>(cipher.size());
  const int ra = ks::AES256Decrypt(in_place ? a.data() : in.data(), n, bytes_of(kKeys[key]),
                                   bytes_of(kIvs[key]), a.data());
  const int rb = session.AES256Decrypt(in_place ? b.data() : in.data(), n, bytes_of(kKeys[key]),
                                       bytes_of(kIvs[key]), b.data());
  FUZZ_CHECK(ra == rb);
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void step(ks::CipherSession& session, korvel_fuzz::Reader& in, Memory& memory) {
  const uint8_t op = in.byte();
  const int key = in.byte() & 3;
  const size_t len = in.byte();
  const std::string data = in.bytes(len);
  const bool in_place = op / 9 % 2 == 1;

  switch (op % 9) {
    case 0: {
      const Block plain(data);
      const std::string a = ks::AesEncrypt(plain.data(), plain.len(), bytes_of(kKeyTexts[key]));
      const std::string b = session.AesEncrypt(plain.data(), plain.len(), bytes_of(kKeyTexts[key]));
      FUZZ_CHECK(a == b);
      memory.text = a;
      memory.key = key;
      break;
    }
    case 1:
      text_decrypt(session, len == 0 ? memory.text : data, kKeyTexts[key]);
      break;
    case 2: {
      const size_t out_size = ks::Aes256EncryptSize(static_cast<int>(data.size()));
      Block a(out_size, kFill), b(out_size, kFill);
      std::memcpy(a.data(), data.data(), data.size());
      std::memcpy(b.data(), data.data(), data.size());
      const Block plain(data);
      const int n = static_cast<int>(data.size());
      const int ra = ks::Aes256Encrypt(in_place ? a.data() : plain.data(), n, bytes_of(kKeys[key]),
                                       bytes_of(kIvs[key]), a.data());
      const int rb = session.Aes256Encrypt(in_place ? b.data() : plain.data(), n,
                                           bytes_of(kKeys[key]), bytes_of(kIvs[key]), b.data());
      FUZZ_CHECK(ra == rb && ra == static_cast<int>(out_size));
      FUZZ_CHECK(std::memcmp(a.data(), b.data(), out_size) == 0);
      memory.cipher = a.str(out_size);
      memory.key = key;
      break;
    }
    case 3:
      buffer_decrypt(session, len == 0 ? memory.cipher : data, key, in_place);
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
      buffer_decrypt(session, cipher, memory.key, in_place);
      text_decrypt(session, memory.text, kKeyTexts[memory.key]);
      FUZZ_CHECK(ks::QRCodeDecrypt(kKeyTexts[memory.key], memory.salt, token) ==
                 session.QRCodeDecrypt(kKeyTexts[memory.key], memory.salt, token));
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
