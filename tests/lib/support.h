// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the test programs: byte strings, hex, buffers of calls that must fail,
// named table rows, the vector-file reader.
#ifndef KORVEL_TESTS_SUPPORT_H
#define KORVEL_TESTS_SUPPORT_H

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <KorvelSecurity.h>

#include "test_support.h"

// Set where AddressSanitizer or ThreadSanitizer instruments the program: their runtimes keep
// their own stacks and freed memory, which the scans and the object-code check do not judge.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVEL_SANITIZED 1
#endif
#endif

namespace korvel_test {

// The cipher, token and box functions, as the free functions or as the members of one
// CipherSession of the calling thread, which the suite keeps for the whole run. The
// environment picks which: KORVEL_TEST_CIPHERS=session runs every table that calls through
// ciphers() on sessions (ctest runs those tables both ways), anything else on the free
// functions. The members take the functions' arguments, the strings by reference, so that
// the only copies are the ones the library makes (and wipes), as in a direct call.
class Ciphers {
 public:
  static bool on_sessions();  // what the environment chose

  std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey);
  int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                 unsigned char* pOut, int* pOutLen);
  int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                    const unsigned char* pIv, unsigned char* pOut);
  int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                    const unsigned char* pIv, unsigned char* pOut);
  std::string QRCodeEncrypt(const std::string& strKeyText, const std::string& strCode,
                            std::string& strSalt);
  std::string QRCodeDecrypt(const std::string& strKeyText, const std::string& strSalt,
                            const std::string& strToken);
  int Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                    int iAadLen, const unsigned char* pKey, unsigned char* pOut);
  int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                    int iAadLen, const unsigned char* pKey, unsigned char* pOut);

 private:
  KorvelSecurity::CipherSession session_;
};
Ciphers& ciphers();  // this thread's

inline int length_of(const std::string& s) { return static_cast<int>(s.size()); }
inline std::string string_of(const unsigned char* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// A heap buffer of exactly n bytes, so ASan builds catch any access beyond it.
inline std::unique_ptr<unsigned char[]> heap_bytes(std::size_t n) {
  return std::unique_ptr<unsigned char[]>(new unsigned char[n]);
}

// parse_hex (test_support.h) that fails the test on malformed hex and then gives "".
std::string from_hex(const std::string& hex);
std::string to_upper(std::string s);
bool is_alphanumeric(const std::string& s);  // every character in 0-9, A-Z, a-z
bool is_lower_hex(const std::string& s);

// n bytes that run through zeros and high bytes: byte i is (i * step + offset) mod 256.
std::string pattern(std::size_t n, unsigned step = 37, unsigned offset = 0);

// Base64-encodes and decodes with the library; decoding fails the test on malformed text.
std::string encode_base64(const std::string& bytes);
std::string decode_base64(const std::string& text);

// Aes256Encrypt of plain into a buffer of exactly the padded size; fails the test if the
// call does not return that size.
std::string buffer_encrypt(const std::string& plain, const std::string& key, const std::string& iv);

// Flips the top bit of the last byte of the next-to-last block of a CBC ciphertext of two
// blocks or more: the blocks before still decrypt to genuine plaintext, and the last padding
// byte becomes one above 16, which no padding check accepts.
std::string damage_padding(std::string cipher);

// Output buffers of calls that must fail: filled with kSentinel first, then checked.
constexpr unsigned char kSentinel = 0xA5;
using Bytes = std::vector<unsigned char>;
inline Bytes sentinels(std::size_t n) { return Bytes(n, kSentinel); }
void expect_untouched(const Bytes& out);     // every byte still kSentinel
void expect_no_plaintext(const Bytes& out);  // every byte kSentinel or wiped to zero

// A row of a parameterized table. Row types derive from it and INSTANTIATE_TEST_SUITE_P takes
// RowName(), so that test names and failure messages show the row name, not its bytes.
struct NamedRow {
  const char* name;
};
inline std::ostream& operator<<(std::ostream& os, const NamedRow& row) { return os << row.name; }
struct RowName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param.name;
  }
};

// A vector file of tests/lib/vectors/: one vector per line, fields separated by blanks, '#'
// starts a comment line. A field is "text" (the bytes between the quotes, blanks allowed) or
// hex digits, optionally followed by *N for N repetitions ("a"*1000000, 00*64). The line
// "# fields: name name ..." before the vectors names their fields in order.
class Vector {
 public:
  Vector(std::string at, std::shared_ptr<const std::vector<std::string>> names)
      : where(std::move(at)), names_(std::move(names)) {}
  // The decoded bytes of the field of that name; an unknown name fails the test and gives "".
  const std::string& get(const std::string& name) const;
  const std::string& operator[](const std::string& name) const { return get(name); }

  std::string where;                // file:line, for failure messages
  std::vector<std::string> fields;  // decoded bytes, in the order of the names

 private:
  std::shared_ptr<const std::vector<std::string>> names_;  // shared by the file's vectors
};
// Reads the file; a missing fields line, or a line with another number of fields than it
// names, fails the test.
std::vector<Vector> read_vectors(const std::string& file_name);

}  // namespace korvel_test

#endif
