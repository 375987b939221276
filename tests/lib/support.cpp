// SPDX-License-Identifier: Apache-2.0
#include "support.h"

#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace korvel_test {

// An unset variable gives a null pointer, so that is tested before strcmp. The match is exact:
// "Session" or an empty value picks the free functions. The environment is read again on each
// call, so it must not be changed while other threads are calling.
bool Ciphers::on_sessions() {
  const char* chosen = std::getenv("KORVEL_TEST_CIPHERS");
  return chosen != nullptr && std::strcmp(chosen, "session") == 0;
}

// Both branches take the same arguments and return the same type, so a table sees no difference
// beyond where the call runs. The other forwarding members are built the same way, and a new one
// should ask on_sessions() too, or it would ignore the environment's choice.
std::string Ciphers::AesEncrypt(const unsigned char* pData, int iDataLen,
                                const unsigned char* pKey) {
  return on_sessions() ? session_.AesEncrypt(pData, iDataLen, pKey)
                       : KorvelSecurity::AesEncrypt(pData, iDataLen, pKey);
}

int Ciphers::AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                        unsigned char* pOut, int* pOutLen) {
  return on_sessions() ? session_.AesDecrypt(pData, iDataLen, pKey, pOut, pOutLen)
                       : KorvelSecurity::AesDecrypt(pData, iDataLen, pKey, pOut, pOutLen);
}

int Ciphers::Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                           const unsigned char* pIv, unsigned char* pOut) {
  return on_sessions() ? session_.Aes256Encrypt(pData, iDataLen, pKey, pIv, pOut)
                       : KorvelSecurity::Aes256Encrypt(pData, iDataLen, pKey, pIv, pOut);
}

int Ciphers::AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                           const unsigned char* pIv, unsigned char* pOut) {
  return on_sessions() ? session_.AES256Decrypt(pData, iDataLen, pKey, pIv, pOut)
                       : KorvelSecurity::AES256Decrypt(pData, iDataLen, pKey, pIv, pOut);
}

std::string Ciphers::QRCodeEncrypt(const std::string& strKeyText, const std::string& strCode,
                                   std::string& strSalt) {
  return on_sessions() ? session_.QRCodeEncrypt(strKeyText, strCode, strSalt)
                       : KorvelSecurity::QRCodeEncrypt(strKeyText, strCode, strSalt);
}

std::string Ciphers::QRCodeDecrypt(const std::string& strKeyText, const std::string& strSalt,
                                   const std::string& strToken) {
  return on_sessions() ? session_.QRCodeDecrypt(std::move(strKeyText), std::move(strSalt),
                                                std::move(strToken))
                       : KorvelSecurity::QRCodeDecrypt(std::move(strKeyText), std::move(strSalt),
                                                       std::move(strToken));
}

int Ciphers::Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                           int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  return on_sessions() ? session_.Aes256GcmSeal(pData, iDataLen, pAad, iAadLen, pKey, pOut)
                       : KorvelSecurity::Aes256GcmSeal(pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

int Ciphers::Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                           int iAadLen, const unsigned char* pKey, unsigned char* pOut) {
  return on_sessions() ? session_.Aes256GcmOpen(pData, iDataLen, pAad, iAadLen, pKey, pOut)
                       : KorvelSecurity::Aes256GcmOpen(pData, iDataLen, pAad, iAadLen, pKey, pOut);
}

Ciphers& ciphers() {
  // Built on a thread's first call and destroyed when that thread ends, so a session is never
  // shared and needs no lock here. Don't hand the reference to another thread. The session member
  // is constructed even when the free functions are chosen.
  thread_local Ciphers mine;
  return mine;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // A bad string is reported without stopping the caller, so a table row with a typo fails the
  // test but the code after it still runs.
  if (!parse_hex(hex, &bytes)) ADD_FAILURE() << "not an even count of hex digits: " << hex;
  return bytes;
}

std::string to_upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and a plain char above 0x7F may be
  // negative, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Plain ASCII ranges keep the answer independent of the locale. An empty string passes, so callers
// that expect content must check the length as well.
bool is_alphanumeric(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool is_lower_hex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The arithmetic is unsigned, so a wrap for large n is well defined and leaves the low eight bits
// right. With the default step 37 and offset 0, byte 6 is 222 and byte 7 is 259 mod 256 = 3.
std::string pattern(std::size_t n, unsigned step, unsigned offset) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((static_cast<unsigned>(i) * step + offset) & 0xFFu);
  return out;
}

std::string decode_base64(const std::string& text) {
  // Exactly the room the contract asks for, so ASan sees any write beyond it.
  auto out = heap_bytes(KorvelSecurity::Base64DecodeSize(length_of(text)));
  // Starts negative so that a call which never sets the length is not mistaken for a decoded
  // result.
  int n = -2;
  EXPECT_EQ(0, KorvelSecurity::Base64Decode(bytes_of(text), length_of(text), out.get(), &n));
  EXPECT_GE(n, 0) << "malformed Base64: " << text;
  // A negative count must not reach string_of, where the cast to size_t would turn it into a huge
  // length.
  return n < 0 ? std::string() : string_of(out.get(), n);
}

std::string encode_base64(const std::string& bytes) {
  return KorvelSecurity::Base64Encode(bytes_of(bytes), length_of(bytes));
}

std::string buffer_encrypt(const std::string& plain, const std::string& key,
                           const std::string& iv) {
  const std::size_t padded = KorvelSecurity::Aes256EncryptSize(length_of(plain));
  auto out = heap_bytes(padded);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. After a
  // wrong return value the buffer is still handed back, with the test already marked as failed.
  EXPECT_EQ(static_cast<int>(padded),
            KorvelSecurity::Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(key),
                                          bytes_of(iv), out.get()));
  return string_of(out.get(), static_cast<int>(padded));
}

std::string damage_padding(std::string cipher) {
  if (cipher.size() < 32) {
    ADD_FAILURE() << "a ciphertext of " << cipher.size() << " bytes has no padding to damage";
    return cipher;
  }
  // For 48 bytes this is 48 - 17 = 31, the end of the second block; for the minimum of 32 it is
  // 15. CBC XORs this byte into the last byte of the final plaintext block, so a padding byte of
  // 0x10 decrypts as 0x90.
  const std::size_t at = cipher.size() - 17;
  cipher[at] = static_cast<char>(cipher[at] ^ 0x80);
  return cipher;
}

// ASSERT leaves only this helper, at the first wrong byte, which avoids one message per byte; the
// calling test carries on.
void expect_untouched(const Bytes& out) {
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(kSentinel, out[i]) << "byte " << i << " of the output was written";
}

void expect_no_plaintext(const Bytes& out) {
  // Sentinels and zeros may be mixed, since a call may have wiped just the part it had written.
  // The int{} makes the stream print the byte as a number and not as a character.
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_TRUE(out[i] == kSentinel || out[i] == 0)
        << "byte " << i << " holds 0x" << std::hex << int{out[i]} << " after a failure";
}

namespace {

// Parses one field starting at line[pos]; advances pos. Returns false on a syntax error.
bool parse_field(const std::string& line, std::size_t& pos, std::string& out) {
  // Works in two steps: read the atom, then an optional repeat count. For "ab"*3 the atom is ab,
  // pos stops at the star, and the result is ababab. The caller must pass pos at a non-blank
  // character.
  std::string atom;
  if (line[pos] == '"') {
    // The next quote ends the text; there is no escape, so a field holding a quote has to be
    // written in hex.
    std::size_t end = line.find('"', pos + 1);
    if (end == std::string::npos) return false;
    atom = line.substr(pos + 1, end - pos - 1);
    pos = end + 1;
  } else {
    // Stopping at the star as well as at blanks keeps the count out of the hex: 00*64 gives the
    // atom 00 and leaves pos on the star.
    std::size_t end = line.find_first_of(" \t*", pos);
    if (end == std::string::npos) end = line.size();
    atom = from_hex(line.substr(pos, end - pos));
    pos = end;
  }
  std::size_t count = 1;
  if (pos < line.size() && line[pos] == '*') {
    std::size_t end = line.find_first_of(" \t", pos);
    if (end == std::string::npos) end = line.size();
    count = std::stoul(line.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  out.clear();
  for (std::size_t i = 0; i < count; ++i) out += atom;
  // A field must end at a blank or at the end of the line, so "ab"cd is a syntax error and not two
  // fields.
  return pos == line.size() || line[pos] == ' ' || line[pos] == '\t';
}

}  // namespace

const std::string& Vector::get(const std::string& name) const {
  // Static, so the reference returned for an unknown name stays valid after the call. A reference
  // to a found field lives only as long as the Vector's fields do. If a name is listed twice, the
  // first one wins.
  static const std::string kNone;
  for (std::size_t i = 0; i < names_->size() && i < fields.size(); ++i)
    if ((*names_)[i] == name) return fields[i];
  ADD_FAILURE() << where << ": no field named " << name;
  return kNone;
}

std::vector<Vector> read_vectors(const std::string& file_name) {
  static const std::string kFieldsLine = "# fields:";
  std::vector<Vector> vectors;
  const std::string path = std::string(KORVEL_VECTOR_DIR) + "/" + file_name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return vectors;
  }
  std::shared_ptr<std::vector<std::string>> names;
  std::string line;
  // Counts blank and comment lines too, so that the number in a failure message is the line's real
  // position in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = file_name + ":" + std::to_string(number);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Has to come before the test for '#', which would otherwise skip this line as a comment.
    // compare clamps its range, so a line shorter than the prefix simply doesn't match.
    if (line.compare(0, kFieldsLine.size(), kFieldsLine) == 0) {
      if (names || !vectors.empty()) {
        ADD_FAILURE() << where << ": the fields line must come once, before the vectors";
        return vectors;
      }
      names = std::make_shared<std::vector<std::string>>();
      std::istringstream words(line.substr(kFieldsLine.size()));
      for (std::string word; words >> word;) names->push_back(word);
      continue;
    }
    std::size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line[pos] == '#') continue;
    if (!names) {
      ADD_FAILURE() << where << ": a vector before the line \"" << kFieldsLine << " ...\"";
      return vectors;
    }
    // Each vector shares ownership of the one name list, so the names stay alive after this
    // function returns.
    Vector v{where, names};
    while (pos < line.size()) {
      std::string field;
      if (!parse_field(line, pos, field)) {
        ADD_FAILURE() << where << ": cannot parse field " << v.fields.size() + 1;
        // The test has already failed here; leaving the loop avoids parsing on from a position
        // that parse_field did not finish with.
        break;
      }
      v.fields.push_back(field);
      pos = line.find_first_not_of(" \t", pos);
      if (pos == std::string::npos) break;
    }
    // Keeps names and fields parallel, which the lookup by name in Vector::get relies on. A row
    // with another count is reported and dropped, and reading goes on, so one run shows the bad
    // rows together.
    if (v.fields.size() != names->size()) {
      ADD_FAILURE() << where << ": " << v.fields.size() << " fields, expected " << names->size();
      continue;
    }
    vectors.push_back(std::move(v));
  }
  // Without this, a file of comments alone would let a test that loops over its vectors pass
  // without checking anything.
  EXPECT_FALSE(vectors.empty()) << path << " holds no vectors";
  return vectors;
}

}  // namespace korvel_test
