/*
 * KorvelSecurity: small cryptographic services over OpenSSL 3 libcrypto.
 *
 * Thirteen free functions, twelve services and the token reader, with no state and no
 * set-up: every call runs to completion on the caller's thread, owns nothing after it
 * returns, and may run in parallel with any other.
 *
 * Each entry below gives what is its own; these rules hold for all of them:
 *   - Byte input is (pointer, int count). Zero bytes are data; the count alone says where
 *     the input ends. A null pointer with count 0 is empty input. A std::string argument is
 *     its size() bytes, zeros included.
 *   - A bad argument (a negative count, a null pointer where bytes are needed) never
 *     crashes: it gets the function's failure signal.
 *   - String results are plain ASCII. A function that returns std::string signals failure
 *     with the empty string.
 *   - Output buffers have no capacity argument: pOut must hold what its entry says. pOut may
 *     be pData itself where the entry says so; no other overlap of an output with an input
 *     is allowed.
 *   - Key material and plaintext held by the library during a call are wiped before it
 *     returns.
 *   - Heap exhaustion raises std::bad_alloc; no partial result is returned.
 *   - OpenSSL's per-thread error queue is left as the caller had it: what a call pushes, it
 *     pops before it returns, successful or not, and none of the caller's entries is taken.
 *     The queue keeps a thread's 15 newest entries (a ring of 16), so the caller's survive a
 *     call while they and the call's own fit in it together (a failed decryption pushes one).
 *   - The fixed IV of AesEncrypt, AesDecrypt, QRCodeEncrypt and QRCodeDecrypt is the 16
 *     ASCII bytes "7F3A9C04E1B65D28". It is part of the ciphertext formats: readers of stored
 *     texts and tokens need it.
 *   - AesDecrypt and AES256Decrypt are CBC without a MAC: they detect a wrong key only
 *     through the padding check, and about 1 wrong key in 255 passes it and decrypts to
 *     garbage, with success.
 *
 * std::string crosses this interface, so the library and its callers must be built against
 * the same C++ standard library.
 */
#ifndef KORVELSECURITY_H
#define KORVELSECURITY_H

#include <string>

/* KORVELSECURITY_API(major, minor) marks what the library exports, with the release that
 * added it: the symbol is bound to the version node KORVELSECURITY_<major>.<minor>. */
#if defined(__GNUC__) || defined(__clang__)
#define KORVELSECURITY_API(major, minor) __attribute__((visibility("default")))
#else
#define KORVELSECURITY_API(major, minor)
#endif

namespace KorvelSecurity {

/* ---- Base64: RFC 4648 section 4 alphabet, '=' padding, one unbroken line ----
 * Text to decode is trimmed first: leading spaces and tabs go, and so do trailing spaces,
 * tabs, CR, LF and '-' as long as at least four characters remain (so "\n" alone is
 * malformed). Malformed text has a length that is not a multiple of 4, a character outside
 * the alphabet, or a '=' other than as the last one or two characters. */

/* Base64 text of the iDataLen bytes at pData.
 * returns:  4 * ceil(iDataLen / 3) characters; "" for empty input.
 * failure:  "" on a bad argument or when the text would not fit in an int. */
KORVELSECURITY_API(1, 0) std::string Base64Encode(const unsigned char* pData, int iDataLen);

/* Decodes the iDataLen characters at pData into pOut.
 * pOut:     3 * (iDataLen / 4) bytes, more than the result (the padding's zero bytes are
 *           written too); may be pData (decoding in place).
 * returns:  0, with the byte count in *pOutLen.
 * failure:  0 with -1 in *pOutLen for malformed text or a bad argument; -1, writing
 *           nothing, when pOutLen is null. */
KORVELSECURITY_API(1, 0)
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);

/* ---- AES-128-CBC text cipher: a key text, the fixed IV, Base64 ciphertext ----
 * AES-128-CBC with PKCS#7 padding. The key is the first 16 bytes of the zero-terminated text
 * pKey: a shorter text is followed by zero bytes, a longer one is cut to its first 16
 * characters. The IV is fixed, so equal plaintexts under one key give equal ciphertexts. */

/* Encrypts the iDataLen bytes at pData under the key text pKey.
 * returns:  the ciphertext's Base64 text, 4 * ceil(16 * (iDataLen / 16 + 1) / 3) characters.
 * failure:  "" on a null pKey or a bad argument, and when the text would not fit in an int,
 *           which is the case from iDataLen = 1,610,612,720 on (refused before anything is
 *           encrypted). */
KORVELSECURITY_API(1, 0)
std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey);

/* Decrypts the Base64 text of AesEncrypt, the iDataLen characters at pData, under pKey.
 * pOut:     3 * (iDataLen / 4) + 16 bytes; must not overlap pData. The plaintext is not
 *           zero-terminated.
 * returns:  0, with the plaintext length in *pOutLen.
 * failure:  -1 with 0 in *pOutLen and no plaintext in pOut, on malformed Base64, a
 *           ciphertext that is not a positive multiple of 16 bytes, a wrong key or damaged
 *           text rejected by the padding check, or a bad argument; -1, writing nothing, when
 *           pOutLen is null. */
KORVELSECURITY_API(1, 0)
int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
               unsigned char* pOut, int* pOutLen);

/* ---- AES-256-CBC buffer cipher: the caller's 32-byte key and 16-byte IV ----
 * AES-256-CBC with PKCS#7 padding under the 32 bytes at pKey and the 16 bytes at pIv. */

/* Encrypts the iDataLen bytes at pData.
 * pOut:     16 * (iDataLen / 16 + 1) bytes; may be pData (encryption in place, in a buffer
 *           of the ciphertext's size).
 * returns:  that count.
 * failure:  -1 on a bad argument or a cipher failure; pOut is not touched, but for one case
 *           that OpenSSL's AES-CBC does not meet in practice: a failing last step leaves the
 *           whole blocks already encrypted in pOut (in place, in the plaintext's stead). */
KORVELSECURITY_API(1, 0)
int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);

/* Decrypts the iDataLen bytes of ciphertext at pData.
 * pOut:     iDataLen + 16 bytes; may be pData (decryption in place).
 * returns:  the plaintext length.
 * failure:  -1 when the ciphertext is not a positive multiple of 16 bytes, the padding check
 *           rejects it (wrong key or IV, damaged data) or an argument is bad; pOut holds no
 *           plaintext, and a failure in place wipes the ciphertext too, all but its last
 *           block. */
KORVELSECURITY_API(1, 0)
int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);

/* ---- Digests and MAC, as hexadecimal text ---- */

/* MD5 (RFC 1321) of the iDataLen bytes at pData.
 * returns:  32 upper-case hex digits.
 * failure:  "" on a bad argument. */
KORVELSECURITY_API(1, 0) std::string Md5Digest(const unsigned char* pData, int iDataLen);

/* SHA-1 (FIPS 180-4) of the iDataLen bytes at pData.
 * returns:  40 upper-case hex digits.
 * failure:  "" on a bad argument. */
KORVELSECURITY_API(1, 0) std::string Sha1Digest(const unsigned char* pData, int iDataLen);

/* SHA-256 (FIPS 180-4) of the strInput.size() bytes of strInput.
 * returns:  64 lower-case hex digits.
 * failure:  "" only if the digest cannot be computed. */
KORVELSECURITY_API(1, 0) std::string Sha256Encrypt(std::string strInput);

/* HMAC-SHA256 (RFC 2104) of the message strData under the key strKey: message first.
 * returns:  64 lower-case hex digits.
 * failure:  "" only if the MAC cannot be computed. */
KORVELSECURITY_API(1, 0) std::string HmacSHA256Encrypt(std::string strData, std::string strKey);

/* ---- Random codes and the QR-code token ----
 * Random characters are drawn uniformly and independently from 0-9, A-Z, a-z (the code
 * alphabet) with the kernel's generator, getrandom(2); where getrandom is missing (ENOSYS)
 * or forbidden by a seccomp filter (EPERM), with OpenSSL's RAND_bytes.
 * A token seals an 8-byte code under a key text:
 *   1. an 8-character salt is drawn as RandCode draws;
 *   2. the AES-256 key is the first 32 characters of HmacSHA256Encrypt(key text, salt);
 *   3. the code followed by 8 further random characters, one 16-byte block, is encrypted
 *      with AES-256-CBC under that key and the fixed IV;
 *   4. the token is the 32 ciphertext bytes as 64 lower-case hex digits.
 * The reader decrypts the token with AES-256-CBC under the fixed IV and accepts the block
 * only when the plaintext is exactly 16 bytes (so the padding is a whole block of 0x10,
 * which a wrong key passes about once in 2^128) whose last 8 are of the code alphabet. */

/* iCount random characters of the code alphabet.
 * returns:  the iCount characters.
 * failure:  "" when iCount <= 0 or the generator fails. */
KORVELSECURITY_API(1, 0) std::string RandCode(int iCount);

/* Seals the 8-byte code strCode under the key text strKeyText into a token.
 * returns:  the token, 64 lower-case hex digits, with the salt it drew stored in strSalt.
 * failure:  "" when strCode is not exactly 8 bytes or any step fails; strSalt is untouched. */
KORVELSECURITY_API(1, 0)
std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt);

/* Opens the token strToken of QRCodeEncrypt under the key text strKeyText and the salt
 * strSalt, deriving the key as QRCodeEncrypt does.
 * returns:  the 8-byte code sealed in it.
 * failure:  "" when strSalt is not 8 characters of the code alphabet, strToken is not
 *           exactly 64 hex digits (either case, nothing around them), the key text or salt
 *           is wrong, or the token is damaged. */
KORVELSECURITY_API(1, 1)
std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken);

}  // namespace KorvelSecurity

#endif
