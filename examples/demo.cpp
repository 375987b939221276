// SPDX-License-Identifier: Apache-2.0
// Calls each of the library's free functions once and prints what it got.
#include <KorvelSecurity.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ks = KorvelSecurity;

namespace {

// Walks one message through encoding, encryption, authenticated sealing, hashing and code tokens,
// printing each result as a labelled line. Most steps feed the next: what one call produces is
// handed to its inverse, with output buffers sized beforehand by the library's own size functions.
// Two calls are meant to fail, one with a wrong key and one on an altered box. The exit status is
// 0 only if the checks gathered at the end of main hold.
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Printing goes through c_str, so a result containing a NUL byte would be cut off there.
void show(const char* what, const std::string& result) {
  std::printf("%-34s %s\n", what, result.c_str());
}

}  // namespace

int main() {
  const std::string message = "The quick brown fox jumps over the lazy dog";
  const int len = static_cast<int>(message.size());

  show("Base64Encode", ks::Base64Encode(bytes(message), len));
  const std::string b64 = "S29ydmVsU2VjdXJpdHk=";
  // The size function gives the room to allocate; the actual length comes back separately in
  // decoded_len, and the string below is built from that length because the buffer is raw bytes,
  // not a C string.
  std::vector<unsigned char> decoded(ks::Base64DecodeSize(static_cast<int>(b64.size())));
  int decoded_len = 0;
  ks::Base64Decode(bytes(b64), static_cast<int>(b64.size()), decoded.data(), &decoded_len);
  show("Base64Decode(\"S29ydmVsU2VjdXJpdHk=\")",
       std::string(reinterpret_cast<char*>(decoded.data()), static_cast<std::size_t>(decoded_len)));

  const unsigned char* key_text = reinterpret_cast<const unsigned char*>("demo key text");
  const std::string sealed = ks::AesEncrypt(bytes(message), len, key_text);
  show("AesEncrypt", sealed);
  std::vector<unsigned char> opened(ks::AesDecryptSize(static_cast<int>(sealed.size())));
  int opened_len = 0;
  const int rc = ks::AesDecrypt(bytes(sealed), static_cast<int>(sealed.size()), key_text,
                                opened.data(), &opened_len);
  // The status is tested before opened is read, and the text is copied out here because the next
  // call reuses both opened and opened_len.
  show("AesDecrypt", rc == 0 ? std::string(reinterpret_cast<char*>(opened.data()),
                                           static_cast<std::size_t>(opened_len))
                             : "(failed)");
  const int wrong = ks::AesDecrypt(bytes(sealed), static_cast<int>(sealed.size()),
                                   reinterpret_cast<const unsigned char*>("wrong key"),
                                   opened.data(), &opened_len);
  std::printf("%-34s returns %d, length %d\n", "AesDecrypt with a wrong key", wrong, opened_len);

  // The 31 characters and the literal's terminating NUL fill the 32 bytes exactly; one more
  // character would not compile.
  const unsigned char key[32] = "0123456789abcdef0123456789abcde";
  const unsigned char iv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  std::vector<unsigned char> cipher(ks::Aes256EncryptSize(len));
  const int cipher_len = ks::Aes256Encrypt(bytes(message), len, key, iv, cipher.data());
  // Only the first 16 bytes are encoded, which is within the ciphertext because it is at least as
  // long as the 43-byte message.
  std::printf("%-34s %d bytes, first block %s...\n", "Aes256Encrypt", cipher_len,
              ks::Base64Encode(cipher.data(), 16).c_str());
  std::vector<unsigned char> plain(ks::AES256DecryptSize(cipher_len));
  const int plain_len = ks::AES256Decrypt(cipher.data(), cipher_len, key, iv, plain.data());
  // The sign is checked before the cast, as -1 converted to size_t would ask for an enormous
  // string.
  show("AES256Decrypt", plain_len < 0 ? "(failed)"
                                      : std::string(reinterpret_cast<char*>(plain.data()),
                                                    static_cast<std::size_t>(plain_len)));

  // The sealed box: nonce, ciphertext and tag in one buffer; the associated data is checked,
  // not stored.
  const std::string aad = "record 42";
  // For the 43-byte message the box takes 12 + 43 + 16 = 71 bytes.
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(len));
  const int box_len = ks::Aes256GcmSeal(bytes(message), len, bytes(aad),
                                        static_cast<int>(aad.size()), key, box.data());
  std::printf("%-34s %d bytes (12 of nonce, %d of ciphertext, 16 of tag)\n", "Aes256GcmSeal",
              box_len, len);
  std::vector<unsigned char> unboxed(ks::Aes256GcmOpenSize(box_len));
  // Opening needs the same key and the same associated data as sealing, so the caller has to keep
  // aad alongside the box.
  const int unboxed_len = ks::Aes256GcmOpen(box.data(), box_len, bytes(aad),
                                            static_cast<int>(aad.size()), key, unboxed.data());
  show("Aes256GcmOpen", unboxed_len < 0 ? "(failed)"
                                        : std::string(reinterpret_cast<char*>(unboxed.data()),
                                                      static_cast<std::size_t>(unboxed_len)));
  // Index 20 lies past the 12-byte nonce, so this flips one bit in the ninth ciphertext byte. The
  // tag covers the ciphertext, so the open that follows must be refused. It has to come after the
  // good open, since box is changed in place.
  box[20] ^= 1;
  const int tampered = ks::Aes256GcmOpen(box.data(), box_len, bytes(aad),
                                         static_cast<int>(aad.size()), key, unboxed.data());
  std::printf("%-34s returns %d\n", "Aes256GcmOpen, one bit changed", tampered);

  show("Md5Digest", ks::Md5Digest(bytes(message), len));
  show("Sha1Digest", ks::Sha1Digest(bytes(message), len));
  show("Sha256Encrypt", ks::Sha256Encrypt(message));
  const std::string mac = ks::HmacSHA256Encrypt(message, "key");
  show("HmacSHA256Encrypt(message, \"key\")", mac);
  const bool mac_ok = ks::HmacSHA256Verify(message, "key", mac);
  show("HmacSHA256Verify", mac_ok ? "true" : "false");
  show("RandCode(12)", ks::RandCode(12));

  std::string salt;
  // salt is an output here: the call fills it, and the token can be decrypted only with that same
  // salt, so the two must be stored together.
  const std::string token = ks::QRCodeEncrypt("demo key text", "K7Q2M9XA", salt);
  show("QRCodeEncrypt(code \"K7Q2M9XA\")", token);
  show("  salt", salt);
  const std::string code = ks::QRCodeDecrypt("demo key text", salt, token);
  show("QRCodeDecrypt(token, salt)", code);
  // A token is 64 hex digits for 32 bytes: one 16-byte block holding the code and its filler, then
  // a full block of padding. Both expected failures must return exactly -1, and unboxed_len still
  // holds the result of the first, unaltered open.
  const bool all_good = token.size() == 64 && code == "K7Q2M9XA" && rc == 0 && wrong == -1 &&
                        unboxed_len == len && tampered == -1 && mac_ok;
  return all_good ? 0 : 1;
}
