// SPDX-License-Identifier: Apache-2.0
// Calls the installed library through <KorvelSecurity.h> alone and checks a few known
// answers, with std::string crossing the interface both ways. Exit status 0 when all hold.
#include <KorvelSecurity.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

int main() {
  namespace ks = KorvelSecurity;
  const std::string foobar = "foobar";
  Check(ks::Base64Encode(U(foobar), 6) == "Zm9vYmFy", "Base64Encode (RFC 4648)");
  Check(ks::Sha256Encrypt("abc") ==
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "Sha256Encrypt (FIPS 180)");
  Check(ks::Md5Digest(U(std::string("abc")), 3) == "900150983CD24FB0D6963F7D28E17F72",
        "Md5Digest (RFC 1321)");

  const std::string text = ks::AesEncrypt(U(foobar), 6, U(std::string("consumer key")));
  // The header's size helper is inline: nothing more to link.
  std::vector<unsigned char> plain(ks::AesDecryptSize(static_cast<int>(text.size())));
  int n = -1;
  const int rc = ks::AesDecrypt(U(text), static_cast<int>(text.size()),
                                U(std::string("consumer key")), plain.data(), &n);
  Check(rc == 0 && n == 6 && std::string(reinterpret_cast<char*>(plain.data()), 6) == foobar,
        "AesEncrypt/AesDecrypt round trip");

  std::string salt;
  const std::string token = ks::QRCodeEncrypt("key text", "12345678", salt);
  Check(token.size() == 64 && salt.size() == 8, "QRCodeEncrypt token and salt");
  Check(ks::QRCodeDecrypt("key text", salt, token) == "12345678", "QRCodeDecrypt opens it");
  return failures == 0 ? 0 : 1;
}
