// SPDX-License-Identifier: Apache-2.0
// Calls one function of the library or of the floor a given number of times, for
// `valgrind --tool=callgrind` (bench/profile): instruction counts repeat exactly from run to
// run, where times on a busy machine do not.
//   korvel_callcount FUNCTION library|floor|floor-mark SIZE CALLS
// floor-mark: the cipher floor with the library's error mark around it (the others' floor
// is the same as floor).
#include <KorvelSecurity.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "floor.h"
#include "test_support.h"

namespace ks = KorvelSecurity;
namespace fl = openssl_floor;

namespace {

// Keys, IV and texts are fixed so that two runs with the same arguments give the functions the
// same inputs; the array is 16 characters and a terminator, and is passed as a bare pointer
// without a length.
const unsigned char kTextKey[] = "k0rvel-text-key!";
const unsigned char kKey256[32] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char kIv256[16] = {9, 10, 11, 12};
const std::string kMacKey = "korvel-mac-key16";
const std::string kQrKeyText = "korvel qr-code key text";
const std::string kQrCode = "AB12cd34";

using korvel_test::bytes_of;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FUNCTION library|floor|floor-mark SIZE CALLS\n", argv[0]);
    return 2;
  }
  const std::string fn = argv[1];
  const bool lib = std::string(argv[2]) == "library";
  // Only picks which floor functions the pointers below hold; the branches of the loop test lib
  // first, so it has no effect on a library run.
  const bool mark = std::string(argv[2]) == "floor-mark";
  // Chosen once, before the loop, so that each counted call is a plain call through a pointer and
  // the choice itself is not repeated per call.
  const auto floor_aes_encrypt = mark ? fl::FreshMarked::aes_encrypt : fl::Fresh::aes_encrypt;
  const auto floor_aes_decrypt = mark ? fl::FreshMarked::aes_decrypt : fl::Fresh::aes_decrypt;
  const auto floor_aes256_encrypt =
      mark ? fl::FreshMarked::aes256_encrypt : fl::Fresh::aes256_encrypt;
  const auto floor_aes256_decrypt =
      mark ? fl::FreshMarked::aes256_decrypt : fl::Fresh::aes256_decrypt;
  const auto floor_qr_encrypt =
      mark ? fl::FreshMarked::qr_code_encrypt : fl::Fresh::qr_code_encrypt;
  const auto floor_qr_decrypt =
      mark ? fl::FreshMarked::qr_code_decrypt : fl::Fresh::qr_code_decrypt;
  const int n = std::atoi(argv[3]);
  const int calls = std::atoi(argv[4]);

  // From here to the loop the work is done once whatever CALLS is, so subtracting the counts of
  // two runs that differ only in CALLS leaves the cost of the extra iterations. With CALLS at 0
  // the loop is skipped and 0 is printed.
  std::vector<unsigned char> data(static_cast<std::size_t>(n));
  // A repeatable pattern: the first bytes are 7, 138 and 13 (269 modulo 256). As 131 is odd, all
  // 256 byte values occur before the pattern repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  const std::string bytes(data.begin(), data.end());
  // The inputs of the decoding functions are made by the library even on a floor run, so both
  // sides decode identical data.
  const std::string b64 = ks::Base64Encode(data.data(), n);
  const std::string aes = ks::AesEncrypt(data.data(), n, kTextKey);
  std::vector<unsigned char> ct(ks::Aes256EncryptSize(n));
  const int ct_len = ks::Aes256Encrypt(data.data(), n, kKey256, kIv256, ct.data());
  // Shared by the four functions that write into a caller's buffer, and allocated here so that no
  // iteration pays for it.
  std::vector<unsigned char> out(aes.size() + data.size() + 64);
  const int b64_len = static_cast<int>(b64.size());
  const int aes_len = static_cast<int>(aes.size());
  // Filled in by the call below; the token can be read back only together with this salt.
  std::string token_salt;
  const std::string token = ks::QRCodeEncrypt(kQrKeyText, kQrCode, token_salt);

  // Sums the result lengths, and is printed at the end so that the calls have a visible use: ten
  // results of 64 characters print 640.
  std::size_t sink = 0;
  int len = 0;
  // The name is compared again on every iteration, up to thirteen times for QRCodeDecrypt. That
  // cost is in the counts, but equally for library and floor, so compare the two for one function
  // rather than different functions.
  for (int i = 0; i < calls; ++i) {
    if (fn == "Base64Encode") {
      sink += (lib ? ks::Base64Encode(data.data(), n) : fl::base64_encode(data.data(), n)).size();
    } else if (fn == "Base64Decode") {
      lib ? ks::Base64Decode(bytes_of(b64), b64_len, out.data(), &len)
          : fl::base64_decode(bytes_of(b64), b64_len, out.data(), &len);
      // The decoded length comes back through len, not as the return value.
      sink += static_cast<std::size_t>(len);
    } else if (fn == "AesEncrypt") {
      sink += (lib ? ks::AesEncrypt(data.data(), n, kTextKey)
                   : floor_aes_encrypt(data.data(), n, kTextKey))
                  .size();
    } else if (fn == "AesDecrypt") {
      lib ? ks::AesDecrypt(bytes_of(aes), aes_len, kTextKey, out.data(), &len)
          : floor_aes_decrypt(bytes_of(aes), aes_len, kTextKey, out.data(), &len);
      sink += static_cast<std::size_t>(len);
    } else if (fn == "Aes256Encrypt") {
      // Here the return value is itself the output length, so len is not involved.
      sink += static_cast<std::size_t>(
          lib ? ks::Aes256Encrypt(data.data(), n, kKey256, kIv256, out.data())
              : floor_aes256_encrypt(data.data(), n, kKey256, kIv256, out.data()));
    } else if (fn == "AES256Decrypt") {
      sink += static_cast<std::size_t>(
          lib ? ks::AES256Decrypt(ct.data(), ct_len, kKey256, kIv256, out.data())
              : floor_aes256_decrypt(ct.data(), ct_len, kKey256, kIv256, out.data()));
    } else if (fn == "Md5Digest") {
      sink += (lib ? ks::Md5Digest(data.data(), n) : fl::md5_digest(data.data(), n)).size();
    } else if (fn == "Sha1Digest") {
      sink += (lib ? ks::Sha1Digest(data.data(), n) : fl::sha1_digest(data.data(), n)).size();
    } else if (fn == "Sha256Encrypt") {
      // Both sides take the string by value, so a copy of the input is part of each counted call.
      sink += (lib ? ks::Sha256Encrypt(bytes) : fl::sha256_encrypt(bytes)).size();
    } else if (fn == "HmacSHA256Encrypt") {
      sink +=
          (lib ? ks::HmacSHA256Encrypt(bytes, kMacKey) : fl::hmac_sha256_encrypt(bytes, kMacKey))
              .size();
    } else if (fn == "RandCode") {
      sink += (lib ? ks::RandCode(n) : fl::rand_code(n)).size();
    } else if (fn == "QRCodeEncrypt") {
      // Declared inside the loop so that each call starts from an empty salt, as a new caller's
      // would.
      std::string salt;
      sink += (lib ? ks::QRCodeEncrypt(kQrKeyText, kQrCode, salt)
                   : floor_qr_encrypt(kQrKeyText, kQrCode, salt))
                  .size();
    } else if (fn == "QRCodeDecrypt") {
      sink += (lib ? ks::QRCodeDecrypt(kQrKeyText, token_salt, token)
                   : floor_qr_decrypt(kQrKeyText, token_salt, token))
                  .size();
    } else {
      // An unknown name is noticed only here, on the first iteration, after the inputs have been
      // prepared.
      std::fprintf(stderr, "unknown function %s\n", fn.c_str());
      return 2;
    }
  }
  std::printf("%zu\n", sink);
  return 0;
}
