// SPDX-License-Identifier: Apache-2.0
// The functions of release 1.3 for new data: a sealed box (AES-256-GCM) sealed, opened and
// refused once changed; a MAC checked in constant time; a digest streamed in pieces. Prints
// what it got and exits 0 only when every result is the one expected.
#include <KorvelSecurity.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ks = KorvelSecurity;

namespace {

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

int length(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

int main() {
  // A real key lives in a file only its owner reads (korvelsec key new --hex); this one is drawn
  // for the run alone.
  std::array<unsigned char, ks::kGcmKeyBytes> key{};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  if (!urandom.read(reinterpret_cast<char*>(key.data()), key.size())) return 1;

  // The associated data names what the box holds: it is checked when the box opens, not
  // stored in it, so a box moved to another record does not open there.
  const std::string message = "db password";
  const std::string aad = "record 42";
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(length(message)));
  const int box_len = ks::Aes256GcmSeal(bytes(message), length(message), bytes(aad),
                                        length(aad), key.data(), box.data());
  if (box_len != length(message) + static_cast<int>(ks::kGcmBoxOverheadBytes)) return 1;

  std::vector<unsigned char> plain(ks::Aes256GcmOpenSize(box_len));
  const int plain_len =
      ks::Aes256GcmOpen(box.data(), box_len, bytes(aad), length(aad), key.data(), plain.data());
  const std::string opened = plain_len < 0 ? "(refused)"
                                           : std::string(plain.begin(), plain.begin() + plain_len);
  const std::string other_aad = "record 43";
  const int moved = ks::Aes256GcmOpen(box.data(), box_len, bytes(other_aad), length(other_aad),
                                      key.data(), plain.data());
  box[ks::kGcmNonceBytes] ^= 0x01;  // the first byte of ciphertext
  const int changed =
      ks::Aes256GcmOpen(box.data(), box_len, bytes(aad), length(aad), key.data(), plain.data());
  std::printf("box of %d bytes opens to: %s\n", box_len, opened.c_str());
  std::printf("under other associated data: %d, one bit changed: %d\n", moved, changed);

  // RFC 4231, test case 2. Never compare MACs with ==: its time shows where they differ.
  const std::string mac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  std::string forged = mac;
  forged.back() = '4';
  const bool good = ks::HmacSHA256Verify("what do ya want for nothing?", "Jefe", mac);
  const bool bad = ks::HmacSHA256Verify("what do ya want for nothing?", "Jefe", forged);
  std::printf("MAC checks: %s, forged: %s\n", good ? "true" : "false", bad ? "true" : "false");

  // FIPS 180-4's long message, a million 'a', given in pieces of 1000 bytes as a file read
  // in pieces would be: memory stays constant whatever the total.
  ks::DigestStream sha256 = ks::DigestStream::Sha256();
  const std::string piece(1000, 'a');
  for (int i = 0; i < 1000; ++i) sha256.Update(piece.data(), piece.size());
  const std::string digest = sha256.Final();
  std::printf("SHA-256 of a million 'a': %s\n", digest.c_str());

  const bool all_good =
      opened == message && moved == -1 && changed == -1 && good && !bad &&
      digest == "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  return all_good ? 0 : 1;
}
