// SPDX-License-Identifier: Apache-2.0
// The floor is only a fair floor if it does the same work as the library: its failure
// signals, validation and wipes must give what the library gives, beyond the timed inputs.
// Each case here prints one line if they differ.
#include "floor_agreement.h"

#include <KorvelSecurity.h>
#include <openssl/err.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "floor.h"
#include "inputs.h"

namespace ks = KorvelSecurity;
namespace fl = openssl_floor;

namespace bench {
namespace {

// Plain shared counter, neither atomic nor reset: the checks must run on one thread, and a second
// run in the same process adds to the first run's total.
int g_disagreements = 0;

// Counts and prints a difference, then returns, so one run goes on to the remaining cases instead
// of stopping at the first. fn is the library's name for the function, also when the floor's
// result is the odd one.
void report(bool same, const char* fn, const std::string& what) {
  if (same) return;
  ++g_disagreements;
  std::fprintf(stderr, "floor and library differ: %s on %s\n", fn, what.c_str());
}

// A capture that also notes whether the call left OpenSSL's error queue as it found it
// (empty): the library's ciphers and the marked floor pop what a failure pushes (the bare
// floor, OpenSSL's own sequence, leaves it, and differs from the marked one in nothing else).
template <class Call>
Written capture_clean(std::size_t room, Call call, bool& clean) {
  // Starts from an empty queue, so that an error found after the call can only come from this call
  // and not from an earlier case.
  ERR_clear_error();
  Written w = capture(room, call);
  // ANDed into the caller's flag, which must therefore start as true; one flag can cover several
  // captures. The peek leaves the errors in place, so the clear below is still needed to keep them
  // from the next case.
  clean = clean && ERR_peek_error() == 0;
  ERR_clear_error();
  return w;
}

// Empty when both queues were clean, so the text can be appended to a case's description whatever
// made it fail.
std::string queue_note(bool library_clean, bool floor_clean) {
  return std::string(library_clean ? "" : ", the library left the error queue changed") +
         (floor_clean ? "" : ", the floor left the error queue changed");
}

// Covers the trimming at both ends, the padding count and stray characters. In the floor, "\tQUJD
// \r\n-" trims to "QUJD" and gives 3 bytes; "QU JD" keeps its inner space, has 5 characters and
// fails the multiple-of-4 test; "QUJD====" fails because it counts 3 padding characters; four
// spaces trim to nothing and give length 0, not an error.
void check_base64_edge_cases() {
  const char* texts[] = {
      "",      "QQ==", "QQ==\n", "QUI=", "QUJD", "  QUJD", "\tQUJD \r\n-", "A===",       "QQ==QQ==",
      "====",  "==",   "=",      "QQ=A", "Q=Q=", "QUJ",    "QU JD",        "QUJD\n\n\n", "QUJD====",
      "QQ==-", "QQ= ", " ",      "    ", "QUJ*", "Q-==",   "QQ\n=="};
  for (const char* t : texts) {
    const int n = static_cast<int>(std::strlen(t));
    const std::size_t room = ks::Base64DecodeSize(n) + 1;  // never empty
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t);
    Written a =
        capture(room, [&](Written& w) { w.ret = ks::Base64Decode(p, n, w.buf.data(), &w.len); });
    Written b =
        capture(room, [&](Written& w) { w.ret = fl::base64_decode(p, n, w.buf.data(), &w.len); });
    // After a failure the buffers may differ, since what a refused text leaves there is not part
    // of the result. After a success the whole buffers must match, past the decoded length too:
    // "QQ==" has length 1, but the block decoder writes 3 bytes.
    report(a.ret == b.ret && a.len == b.len && (a.len < 0 || a.buf == b.buf), "Base64Decode",
           std::string("\"") + t + "\"");
  }
  const std::string qq = "QQ==";
  // 7 is a value that the floor's error path does not store (it stores -1), so a side that
  // returned without writing the length would show up as a difference.
  int a = 7, b = 7;
  report(ks::Base64Decode(bytes_of(qq), -1, nullptr, &a) ==
                 fl::base64_decode(bytes_of(qq), -1, nullptr, &b) &&
             a == b,
         "Base64Decode", "a negative length");
  report(ks::Base64Decode(bytes_of(qq), 4, nullptr, nullptr) ==
             fl::base64_decode(bytes_of(qq), 4, nullptr, nullptr),
         "Base64Decode", "a null length pointer");
  // Lengths 0 to 7 meet each remainder modulo 3, and so each amount of padding, with and without
  // full groups before it.
  for (int n = 0; n < 8; ++n) {
    const Buffer d = pseudo_random_bytes(static_cast<std::size_t>(n), 11);
    report(ks::Base64Encode(d.data(), n) == fl::base64_encode(d.data(), n), "Base64Encode",
           std::to_string(n) + " bytes");
  }
  report(ks::Base64Encode(nullptr, 3) == fl::base64_encode(nullptr, 3), "Base64Encode", "null");
}

void check_aes_text_edge_cases() {
  // A key text shorter than 16 bytes, one of exactly 16, and one that is cut to its first 16.
  const char* keys[] = {"", "short", "k0rvel-text-key!", "a key text longer than sixteen"};
  for (const char* k : keys) {
    const unsigned char* key = reinterpret_cast<const unsigned char*>(k);
    // Lengths on both sides of the 16-byte block and of the floor's 4800-byte slice: 4800 is a
    // single slice that is also the last, 4801 leaves one byte for a second, and 9700 takes three
    // (4800, 4800, 100).
    for (int n : {0, 1, 15, 16, 17, 100, 4800, 4801, 9700}) {
      const Buffer d = pseudo_random_bytes(static_cast<std::size_t>(n), 12);
      const std::string ct = ks::AesEncrypt(d.data(), n, key);
      report(ct == fl::Fresh::aes_encrypt(d.data(), n, key), "AesEncrypt",
             std::to_string(n) + " bytes, key \"" + k + "\"");
      // The right key, a wrong key, a cut text, a damaged last block, malformed Base64.
      std::string damaged = ct;
      // Base64 ends in at most two '=', so the third character from the end is a digit; replacing
      // it by another digit keeps the text well formed, and the case gets past the decoder. The
      // guard keeps size() - 3 from wrapping on an empty text.
      if (!damaged.empty())
        damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
      // Dropping 8 characters leaves whole Base64 groups but removes 4 to 6 bytes, so the
      // ciphertext is no longer whole blocks: 24 characters (16 bytes) become 16 (12 bytes),
      // refused before any decryption. The added newline is trimmed and must change nothing.
      const std::string cases[] = {ct, ct.substr(0, ct.size() >= 8 ? ct.size() - 8 : 0), damaged,
                                   "QQ==QQ==", ct + "\n"};
      for (const std::string& c : cases) {
        for (const char* dk : {k, "wrong key text!!"}) {
          const int cl = static_cast<int>(c.size());
          const std::size_t room = ks::AesDecryptSize(cl);
          const unsigned char* dkey = reinterpret_cast<const unsigned char*>(dk);
          bool lib_clean = true;
          bool floor_clean = true;
          Written a = capture_clean(
              room,
              [&](Written& w) {
                w.ret = ks::AesDecrypt(bytes_of(c), cl, dkey, w.buf.data(), &w.len);
              },
              lib_clean);
          Written b = capture_clean(
              room,
              [&](Written& w) {
                w.ret = fl::FreshMarked::aes_decrypt(bytes_of(c), cl, dkey, w.buf.data(), &w.len);
              },
              floor_clean);
          report(a.same_result(b, a.len) && lib_clean && floor_clean, "AesDecrypt",
                 "\"" + c.substr(0, 24) + "...\" under \"" + dk + "\"" +
                     queue_note(lib_clean, floor_clean));
        }
      }
    }
  }
}

void check_aes256_edge_cases() {
  for (int n : {0, 1, 15, 16, 31, 32, 100}) {
    const Buffer d = pseudo_random_bytes(static_cast<std::size_t>(n), 13);
    // Padding adds 1 to 16 bytes, so n + 32 leaves spare room: 100 bytes encrypt to 112 in a
    // buffer of 132.
    const std::size_t room = static_cast<std::size_t>(n) + 32;
    Written a = capture(room, [&](Written& w) {
      w.ret = ks::Aes256Encrypt(d.data(), n, kKey256.data(), kIv256.data(), w.buf.data());
    });
    Written b = capture(room, [&](Written& w) {
      w.ret = fl::Fresh::aes256_encrypt(d.data(), n, kKey256.data(), kIv256.data(), w.buf.data());
    });
    report(a == b, "Aes256Encrypt", std::to_string(n) + " bytes");
    // A failed encryption gives an empty ciphertext here rather than an invalid iterator range;
    // the cuts below then go negative and are skipped.
    const Buffer ct(a.buf.begin(), a.buf.begin() + (a.ret > 0 ? a.ret : 0));
    const Buffer wrong_key = pseudo_random_bytes(32, 14);
    // Whole, then one byte short (not a multiple of 16, refused up front), then without its last
    // block. The last passes the length check and reaches the padding check, except when n is
    // below 16, where nothing is left and length 0 is refused.
    for (int cut : {0, 1, 16}) {
      for (const Buffer* key : {&kKey256, &wrong_key}) {
        const int cl = static_cast<int>(ct.size()) - cut;
        if (cl < 0) continue;
        bool lib_clean = true;
        bool floor_clean = true;
        Written x = capture_clean(
            ks::AES256DecryptSize(static_cast<int>(ct.size())),
            [&](Written& w) {
              w.ret = ks::AES256Decrypt(ct.data(), cl, key->data(), kIv256.data(), w.buf.data());
            },
            lib_clean);
        Written y = capture_clean(
            ks::AES256DecryptSize(static_cast<int>(ct.size())),
            [&](Written& w) {
              w.ret = fl::FreshMarked::aes256_decrypt(ct.data(), cl, key->data(), kIv256.data(),
                                                      w.buf.data());
            },
            floor_clean);
        report(x == y && lib_clean && floor_clean, "AES256Decrypt",
               std::to_string(cl) + " bytes" + (key == &kKey256 ? "" : ", wrong key") +
                   queue_note(lib_clean, floor_clean));
      }
    }
  }
  unsigned char out[32];
  std::memset(out, 0xA5, sizeof out);
  // The other pointers are valid, so null data with a positive length is the only reason to
  // refuse. Only the return values are compared.
  const int a = ks::Aes256Encrypt(nullptr, 5, kKey256.data(), kIv256.data(), out);
  const int b = fl::Fresh::aes256_encrypt(nullptr, 5, kKey256.data(), kIv256.data(), out);
  report(a == b, "Aes256Encrypt", "null data");
}

void check_digest_and_code_edge_cases() {
  // These hashes append a 0x80 byte and an 8-byte length and work on 64-byte blocks: 55 bytes
  // still fit one block (55 + 1 + 8 = 64), while 56 need a second.
  for (int n : {0, 1, 55, 56, 63, 64, 65}) {
    const Buffer d = pseudo_random_bytes(static_cast<std::size_t>(n), 15);
    const std::string what = std::to_string(n) + " bytes";
    report(ks::Md5Digest(d.data(), n) == fl::md5_digest(d.data(), n), "Md5Digest", what);
    report(ks::Sha1Digest(d.data(), n) == fl::sha1_digest(d.data(), n), "Sha1Digest", what);
    report(ks::Sha256Encrypt(text_of(d)) == fl::sha256_encrypt(text_of(d)), "Sha256Encrypt", what);
    // HMAC pads a key of up to 64 bytes with zeros and hashes a longer one first, so 64 and 65
    // take different paths.
    for (std::size_t k : {0u, 1u, 63u, 64u, 65u, 200u}) {
      const std::string key = text_of(pseudo_random_bytes(k, 16));
      report(ks::HmacSHA256Encrypt(text_of(d), key) == fl::hmac_sha256_encrypt(text_of(d), key),
             "HmacSHA256Encrypt", what + ", key of " + std::to_string(k));
    }
  }
  report(ks::Md5Digest(nullptr, 1) == fl::md5_digest(nullptr, 1), "Md5Digest", "null");
  report(ks::Sha1Digest(nullptr, -1) == fl::sha1_digest(nullptr, -1), "Sha1Digest", "negative");
  // Only counts that draw nothing can be compared; for a positive count the two sides return
  // unrelated random codes.
  for (int n : {-1, 0}) report(ks::RandCode(n) == fl::rand_code(n), "RandCode", std::to_string(n));
  // Lengths beside the required 8. A good code cannot be compared, since each side draws its own
  // salt and filler. The salt starts as "keep" to show whether a refused call overwrites it.
  for (const char* code : {"", "1234567", "123456789"}) {
    std::string sa = "keep", sb = "keep";
    const std::string ta = ks::QRCodeEncrypt(kQrKeyText, code, sa);
    const std::string tb = fl::Fresh::qr_code_encrypt(kQrKeyText, code, sb);
    report(ta == tb && sa == sb, "QRCodeEncrypt", std::string("code \"") + code + "\"");
  }
}

// The reader on a good token, each kind of damage, and wrong inputs; and the error queue,
// which every call must leave as it found it (here: empty).
void check_qr_decrypt_edge_cases() {
  std::string salt;
  // Reading a token involves no randomness, so one token made by the library serves both readers.
  const std::string token = ks::QRCodeEncrypt(kQrKeyText, kQrCode, salt);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = token;
  // Digit 5 lies in the first cipher block. In CBC, changing it garbles that block's plaintext and
  // also changes the same bits of the next one, which is all padding, so the padding check fails.
  flipped[5] = flipped[5] == '0' ? '1' : '0';
  std::string bad_salt = salt;
  bad_salt[0] = '-';
  // Each row is key text, salt, token. The "g" row keeps the length of 64, so it tests the digit
  // check and not the length check; "AAAAAAAA" is a well-formed salt that derives another key.
  const std::string cases[][3] = {{kQrKeyText, salt, token},
                                  {kQrKeyText, salt, upper},
                                  {kQrKeyText, salt, flipped},
                                  {kQrKeyText, salt, token.substr(1)},
                                  {kQrKeyText, salt, token + " "},
                                  {kQrKeyText, salt, "g" + token.substr(1)},
                                  {"another key text", salt, token},
                                  {kQrKeyText, "AAAAAAAA", token},
                                  {kQrKeyText, bad_salt, token},
                                  {kQrKeyText, salt.substr(1), token},
                                  {"", salt, token}};
  for (const auto& c : cases) {
    bool lib_clean = true;
    bool floor_clean = true;
    std::string a, b;
    // The result is a returned string, so no buffer is needed and the capture serves only for its
    // check of the error queue.
    capture_clean(
        0, [&](Written&) { a = ks::QRCodeDecrypt(c[0], c[1], c[2]); }, lib_clean);
    capture_clean(
        0, [&](Written&) { b = fl::FreshMarked::qr_code_decrypt(c[0], c[1], c[2]); }, floor_clean);
    report(a == b && lib_clean && floor_clean, "QRCodeDecrypt",
           "salt \"" + c[1] + "\", token \"" + c[2].substr(0, 12) + "...\"" +
               queue_note(lib_clean, floor_clean));
  }
}

}  // namespace

// Returns the running total, 0 when the two sides agree, and prints the summary in that case too;
// acting on a difference is left to the caller.
int check_floor_agreement() {
  check_base64_edge_cases();
  check_aes_text_edge_cases();
  check_aes256_edge_cases();
  check_digest_and_code_edge_cases();
  check_qr_decrypt_edge_cases();
  std::fprintf(stderr, "floor and library: %d disagreement(s) on the edge cases\n",
               g_disagreements);
  return g_disagreements;
}

}  // namespace bench
