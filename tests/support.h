// Helpers shared by the test programs: byte strings, hex, the vector-file reader.
#ifndef KORVEL_TESTS_SUPPORT_H
#define KORVEL_TESTS_SUPPORT_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvel_test {

// Byte strings are std::string: they hold zero bytes and compare with ==.
inline const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
inline const unsigned char* bytes_of(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
inline int length_of(const std::string& s) { return static_cast<int>(s.size()); }
inline std::string string_of(const unsigned char* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// A heap buffer of exactly n bytes, so ASan builds catch any access beyond it.
inline std::unique_ptr<unsigned char[]> heap_bytes(std::size_t n) {
  return std::unique_ptr<unsigned char[]>(new unsigned char[n]);
}

// The IV that AesEncrypt, AesDecrypt and QRCodeEncrypt build in (see the public header).
inline const std::string kFixedIv = "7F3A9C04E1B65D28";

std::string to_hex(const std::string& bytes);  // lower case
std::string from_hex(const std::string& hex);
std::string to_upper(std::string s);
bool is_alphanumeric(const std::string& s);  // every character in 0-9, A-Z, a-z
bool is_lower_hex(const std::string& s);

// n bytes that run through zeros and high bytes: byte i is (i * step + offset) mod 256.
std::string pattern(std::size_t n, unsigned step = 37, unsigned offset = 0);

// Base64-decodes with the library; fails the test when the text is malformed.
std::string decode_base64(const std::string& text);

// A vector file of tests/vectors/: one vector per line, fields separated by blanks, '#'
// starts a comment line. A field is "text" (the bytes between the quotes, blanks allowed) or
// hex digits, optionally followed by *N for N repetitions ("a"*1000000, 00*64).
struct Vector {
  std::string where;                // file:line, for failure messages
  std::vector<std::string> fields;  // decoded bytes
};
// Reads the file; a line with another number of fields fails the test.
std::vector<Vector> read_vectors(const std::string& file_name, std::size_t field_count);

}  // namespace korvel_test

#endif
