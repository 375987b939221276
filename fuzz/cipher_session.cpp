// SPDX-License-Identifier: Apache-2.0
// One CipherSession, kept for the whole fuzzing run, against the free functions and against
// OpenSSL's own CBC with its own padding: all three make the same sequence of calls, read
// from the input, and every call must give the same verdict and plaintext on all three, and
// the same result and bytes in equal output buffers on the first two. A fault that the
// session and the free functions share (their padding check is one piece of code) shows as a
// disagreement with OpenSSL.
// Input: a sequence of calls, each an operation byte, then its fields:
//   op % 13: 0 AesEncrypt, 1 AesDecrypt, 2 Aes256Encrypt, 3 AES256Decrypt (op / 13 % 2: in
//           place), 4 QRCodeEncrypt, 5 QRCodeDecrypt, 6 Clear(), 7 move the session into a
//           new one, 8 decrypt the last ciphertext made, damaged by the next byte, 9 decrypt
//           the data as plaintext blocks encrypted without padding (so the last block, and
//           with it the padding, is the fuzzer's own), 10 Aes256GcmSeal, 11 Aes256GcmOpen of
//           the data as a box, 12 Aes256GcmOpen of the last box sealed, damaged by the data;
//   a key byte: its low 2 bits pick one of four keys (key texts, raw keys, token key texts),
//           its next 2 bits one of four IVs, so that keys repeat under fresh IVs; for a box,
//           one of four associated data instead of the IV (two of them empty: null and not),
//           bit 4 the session's box or the free function's (12), and its top 3 bits the
//           arguments: 5 a null pAad, 6 a null pKey, 7 a null pOut, else as they are;
//   a length byte L, then L bytes of data (the plaintext, text, ciphertext, code, salt,
//           token and box as the operation needs; the token and salt of the last seal and
//           the last box when L is 0). A box's damage is the data's pairs (a, b), in order:
//           a % 4 flips a bit of, truncates the box at, or erases its byte at (0, 1, 3) the
//           b-th byte (b modulo the length, from the end when a & 4), or appends b (2).
// Properties: equal results, equal output bytes and lengths for every call, whatever came
// before on the session; OpenSSL's verdict and plaintext for every cipher call; a sealed
// token opens through the other side too. A box's nonce is drawn afresh, so the session's
// box and the free function's differ: both are n + 28 bytes, or -1 on the same arguments;
// each opens under either side to its plaintext; no nonce repeats one of the last boxes';
// an open (of either box, damaged or not, or of the fuzzer's bytes) gives the same result and
// bytes on both sides, and OpenSSL's GCM verdict and plaintext. Blocks are exact heap sizes,
// as in the other targets.
#include <KorvelSecurity.h>

#include <openssl/err.h>

#include <array>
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

// Associated data for the boxes: the first two are both empty, passed as null and not.
const std::string kAads[4] = {"", "", "v1 header", std::string(40, '\x5a')};

// The ciphertexts, tokens and boxes the calls made last, so that later calls can decrypt
// them; the boxes are the last seal's, the session's and the free function's.
struct Memory {
  std::string text, cipher, salt, token, boxes[2];
  int key = 0, iv = 0;
};

// A box call's arguments as the key byte and its pools give them, in exact heap blocks. The
// null shapes are refusals the session must make as the free function does, without touching
// the key it holds.
struct BoxArgs {
  explicit BoxArgs(uint8_t key_byte)
      : key_index(key_byte & 3),
        aad_index(key_byte >> 2 & 3),
        shape(key_byte >> 5),
        key(kKeys[key_index]),
        aad(kAads[aad_index]) {}
  const unsigned char* key_ptr() const { return shape == kNullKey ? nullptr : key.data(); }
  const unsigned char* aad_ptr() const {
    return shape == kNullAad || aad_index == 0 ? nullptr : aad.data();
  }
  int aad_len() const { return aad.len(); }
  unsigned char* out_ptr(Block& out) const { return shape == kNullOut ? nullptr : out.data(); }
  // Whether the call passes the argument checks; an open may take a null pOut for an empty
  // plaintext, a seal never.
  bool valid(bool out_may_be_null) const {
    return shape != kNullKey && (shape != kNullAad || aad_len() == 0) &&
           (shape != kNullOut || out_may_be_null);
  }

  static constexpr int kNullAad = 5, kNullKey = 6, kNullOut = 7;
  int key_index, aad_index, shape;
  Block key, aad;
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

// The nonces of the last boxes, in two fixed tables (the one filling and the one before it),
// so that at least the last kGeneration nonces are known. Nothing is allocated: a heap that
// grew from input to input would make libFuzzer run its leak check after every seal.
class NonceMemory {
 public:
  // False when the nonce is known already.
  bool remember(const unsigned char* nonce) {
    if (find(tables_[0], nonce) != nullptr || find(tables_[1], nonce) != nullptr) return false;
    if (count_ == kGeneration) {
      filling_ ^= 1;
      tables_[filling_].fill(Slot());
      count_ = 0;
    }
    Slot* slot = free_slot(tables_[filling_], nonce);
    std::memcpy(slot->nonce, nonce, sizeof slot->nonce);
    slot->used = true;
    ++count_;
    return true;
  }

 private:
  static constexpr size_t kGeneration = 1 << 13;
  static constexpr size_t kSlots = 2 * kGeneration;  // a power of two, half full at most
  struct Slot {
    bool used = false;
    unsigned char nonce[12] = {};
  };
  using Table = std::array<Slot, kSlots>;

  // FNV-1a: a nonce that a fault makes regular (a counter, a constant) still spreads.
  static size_t home(const unsigned char* nonce) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < 12; ++i) h = (h ^ nonce[i]) * 16777619u;
    return h & (kSlots - 1);
  }
  static const Slot* find(const Table& table, const unsigned char* nonce) {
    for (size_t i = home(nonce); table[i].used; i = (i + 1) & (kSlots - 1))
      if (std::memcmp(table[i].nonce, nonce, 12) == 0) return &table[i];
    return nullptr;
  }
  static Slot* free_slot(Table& table, const unsigned char* nonce) {
    size_t i = home(nonce);
    while (table[i].used) i = (i + 1) & (kSlots - 1);
    return &table[i];
  }

  Table tables_[2];
  int filling_ = 0;
  size_t count_ = 0;
};

// Every box of the run carries a nonce that no box of the run before it carried, as far as
// the memory reaches: a nonce drawn twice under one key gives away the XOR of two plaintexts
// and the GHASH key. By chance, two of 2^14 random 12-byte nonces are equal with odds of
// about 2^-69.
void check_fresh_nonce(const unsigned char* box) {
  static NonceMemory nonces;
  FUZZ_CHECK(nonces.remember(box));
}

// Opens box on both sides. They agree on the result and every byte of pOut, and with
// OpenSSL's verdict: the plaintext, or a refusal with no plaintext left in pOut. A box just
// sealed (sealed_plain) must open to its plaintext.
void box_open(ks::CipherSession& session, const std::string& box, const BoxArgs& args,
              const std::string* sealed_plain = nullptr) {
  const Block in(box);
  const size_t out_size = ks::Aes256GcmOpenSize(in.len());
  Block a(out_size, kFill), b(out_size, kFill);
  const int ra = ks::Aes256GcmOpen(in.data(), in.len(), args.aad_ptr(), args.aad_len(),
                                   args.key_ptr(), args.out_ptr(a));
  const int rb = session.Aes256GcmOpen(in.data(), in.len(), args.aad_ptr(), args.aad_len(),
                                       args.key_ptr(), args.out_ptr(b));
  FUZZ_CHECK(ra == rb);
  FUZZ_CHECK(std::memcmp(a.data(), b.data(), out_size) == 0);
  std::string plain;
  const bool opens =
      args.valid(out_size == 0) &&
      korvel_fuzz::openssl_gcm_open(kKeys[args.key_index], kAads[args.aad_index], box, &plain);
  ERR_clear_error();
  if (opens) {
    FUZZ_CHECK(ra == static_cast<int>(out_size) && a.str(out_size) == plain);
  } else {
    FUZZ_CHECK(ra == -1);
    FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(a, kFill));
  }
  if (sealed_plain != nullptr) FUZZ_CHECK(opens && plain == *sealed_plain);
}

// Seals data on both sides: the same result, n + 28 or -1; the two boxes open on either side.
void box_seal(ks::CipherSession& session, const std::string& data, const BoxArgs& args,
              Memory& memory) {
  const Block plain(data);
  const size_t out_size = ks::Aes256GcmSealSize(plain.len());
  Block a(out_size, kFill), b(out_size, kFill);
  const int ra = ks::Aes256GcmSeal(plain.data(), plain.len(), args.aad_ptr(), args.aad_len(),
                                   args.key_ptr(), args.out_ptr(a));
  const int rb = session.Aes256GcmSeal(plain.data(), plain.len(), args.aad_ptr(), args.aad_len(),
                                       args.key_ptr(), args.out_ptr(b));
  if (!args.valid(false)) {
    FUZZ_CHECK(ra == -1 && rb == -1);
    FUZZ_CHECK(std::memcmp(a.data(), b.data(), out_size) == 0);
    FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(a, kFill));
    return;
  }
  FUZZ_CHECK(ra == static_cast<int>(out_size) && rb == ra);
  check_fresh_nonce(a.data());
  check_fresh_nonce(b.data());
  memory.boxes[0] = b.str(out_size);
  memory.boxes[1] = a.str(out_size);
  const BoxArgs as_sealed(static_cast<uint8_t>(args.key_index | args.aad_index << 2));
  box_open(session, memory.boxes[0], as_sealed, &data);
  box_open(session, memory.boxes[1], as_sealed, &data);
}

// The box damaged by the edits in data, as the comment at the top lays them out.
std::string damaged(std::string box, const std::string& data) {
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto a = static_cast<uint8_t>(data[i]);
    const auto b = static_cast<uint8_t>(data[i + 1]);
    if (a % 4 == 2) {
      box.push_back(static_cast<char>(b));
      continue;
    }
    if (box.empty()) continue;
    const size_t at = (a & 4) != 0 ? box.size() - 1 - b % box.size() : b % box.size();
    if (a % 4 == 0) box[at] = static_cast<char>(box[at] ^ (1 << (a >> 5)));
    if (a % 4 == 1) box.resize(at);
    if (a % 4 == 3) box.erase(at, 1);
  }
  return box;
}

void step(ks::CipherSession& session, korvel_fuzz::Reader& in, Memory& memory) {
  const uint8_t op = in.byte();
  const uint8_t key_byte = in.byte();
  const int key = key_byte & 3;
  const int iv = key_byte >> 2 & 3;
  const size_t len = in.byte();
  const std::string data = in.bytes(len);
  const bool in_place = op / 13 % 2 == 1;

  switch (op % 13) {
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
    case 10:
      box_seal(session, data, BoxArgs(key_byte), memory);
      break;
    case 11:
      box_open(session, len == 0 ? memory.boxes[0] : data, BoxArgs(key_byte));
      break;
    case 12:
      box_open(session, damaged(memory.boxes[key_byte >> 4 & 1], data), BoxArgs(key_byte));
      break;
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
