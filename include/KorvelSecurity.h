/*
 * KorvelSecurity: small cryptographic services over OpenSSL 3 libcrypto.
 *
 * Thirteen free functions, twelve services and the token reader, no state, no set-up: every
 * call runs to completion on the caller's thread, owns nothing after it returns, and may run
 * in parallel with any other.
 *
 * Conventions shared by every function:
 *   - Byte input is (pointer, int count). Zero bytes are data; the count alone says where
 *     the input ends. A null pointer with count 0 is empty input.
 *   - Bad arguments (a negative count, a null pointer where bytes are needed) never crash:
 *     they get the function's failure signal, as below.
 *   - String results are plain ASCII. A function that returns std::string signals failure
 *     with the empty string.
 *   - Output buffers have no capacity argument: the caller sizes them as each contract says.
 *     pOut may be pData itself where a contract says so; no other overlap of an output with
 *     an input is allowed.
 *   - Key material and plaintext held by the library during a call are wiped before it returns.
 *   - Heap exhaustion raises std::bad_alloc; no partial result is returned.
 *   - OpenSSL's per-thread error queue is left as the caller had it: what a call pushes, it
 *     pops before it returns, successful or not, and none of the caller's entries is taken.
 *     The queue keeps a thread's 15 newest entries (a ring of 16), so the caller's survive a
 *     call while they and the call's own fit in it together (a failed decryption pushes one).
 *
 * std::string crosses this interface, so the library and its callers must be built against
 * the same C++ standard library.
 */
#ifndef KORVELSECURITY_H
#define KORVELSECURITY_H

#include <string>

#if defined(__GNUC__) || defined(__clang__)
#define KORVELSECURITY_API __attribute__((visibility("default")))
#else
#define KORVELSECURITY_API
#endif

namespace KorvelSecurity {

/* ---- Base64 (RFC 4648 section 4 alphabet, '=' padding, one unbroken line) ---- */

/* Base64 text of the iDataLen bytes at pData: 4 * ceil(iDataLen / 3) characters.
 * "" for empty input, and also for a negative length, a null pData with iDataLen > 0, or an
 * input whose text would not fit in an int. */
KORVELSECURITY_API std::string Base64Encode(const unsigned char* pData, int iDataLen);

/* Decodes the iDataLen characters at pData into pOut, which must hold 3 * (iDataLen / 4) bytes
 * (more than the result: the padding's zero bytes are written too). Leading spaces and tabs
 * are ignored, and so are trailing spaces, tabs, CR, LF and '-' as long as at least four
 * characters remain (so "\n" alone is malformed). Stores the byte count in *pOutLen,
 * or -1 for malformed text (length not a multiple of 4, a character outside the alphabet, '='
 * other than as the last one or two characters), a negative length or a null pointer.
 * Returns 0; returns -1 and writes nothing when pOutLen is null. pOut may be pData
 * (decoding in place). */
KORVELSECURITY_API int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut,
                                    int* pOutLen);

/* ---- AES-128-CBC text cipher: key text, fixed built-in IV, Base64 ciphertext ---- */
/* The fixed IV of AesEncrypt, AesDecrypt and QRCodeEncrypt is the 16 ASCII bytes
 * "7F3A9C04E1B65D28". It is part of the ciphertext formats: readers of stored texts and
 * tokens need it. */

/* Encrypts iDataLen bytes with AES-128-CBC and PKCS#7 padding, and returns the ciphertext's
 * Base64 text: 4 * ceil(16 * (iDataLen / 16 + 1) / 3) characters. The key is the first 16
 * bytes of the zero-terminated text pKey: a shorter text is followed by zero bytes, a longer
 * one is cut to its first 16 characters. The IV is fixed, so the result is deterministic.
 * "" on a null key, a negative length or a null pData with iDataLen > 0, and when the Base64
 * text would not fit in an int, which is the case from iDataLen = 1,610,612,720 on (refused
 * before anything is encrypted). */
KORVELSECURITY_API std::string AesEncrypt(const unsigned char* pData, int iDataLen,
                                          const unsigned char* pKey);

/* Decrypts the Base64 text of AesEncrypt (iDataLen characters at pData) under the key text
 * pKey into pOut, which must hold 3 * (iDataLen / 4) + 16 bytes; the plaintext is not
 * zero-terminated. Returns 0 and the plaintext length in *pOutLen. On any failure (malformed
 * Base64, a ciphertext that is not a positive multiple of 16 bytes, a wrong key or damaged
 * text rejected by the padding check, a bad argument) returns -1, sets *pOutLen to 0 and
 * leaves no plaintext in pOut. Returns -1 and writes nothing when pOutLen is null. pOut must
 * not overlap pData. CBC without a MAC detects a wrong key only through the padding check:
 * about 1 wrong key in 255 passes it and decrypts to garbage, with success. */
KORVELSECURITY_API int AesDecrypt(const unsigned char* pData, int iDataLen,
                                  const unsigned char* pKey, unsigned char* pOut, int* pOutLen);

/* ---- AES-256-CBC buffer cipher: caller's 32-byte key and 16-byte IV ---- */

/* Encrypts iDataLen bytes with AES-256-CBC and PKCS#7 padding under the 32 bytes at pKey and
 * the 16 bytes at pIv into pOut, which must hold 16 * (iDataLen / 16 + 1) bytes. Returns that
 * count; -1 on a negative length, a null pointer or a cipher failure, and then pOut is not
 * touched. pOut may be pData (encryption in place, in a buffer of the ciphertext's size). */
KORVELSECURITY_API int Aes256Encrypt(const unsigned char* pData, int iDataLen,
                                     const unsigned char* pKey, const unsigned char* pIv,
                                     unsigned char* pOut);

/* Decrypts iDataLen bytes of AES-256-CBC ciphertext under the 32 bytes at pKey and the 16
 * bytes at pIv into pOut, which must hold iDataLen + 16 bytes. Returns the plaintext length;
 * -1 when the ciphertext is not a positive multiple of 16 bytes, the padding check rejects it
 * (wrong key, IV or damaged data), or an argument is bad; pOut then holds no plaintext.
 * CBC without a MAC detects a wrong key only through the padding check: about 1 wrong key in
 * 255 passes it and decrypts to garbage, with success. pOut may be pData (decryption in
 * place); a failed decryption in place wipes the ciphertext too, all but its last block. */
KORVELSECURITY_API int AES256Decrypt(const unsigned char* pData, int iDataLen,
                                     const unsigned char* pKey, const unsigned char* pIv,
                                     unsigned char* pOut);

/* ---- Digests and MAC, as hexadecimal text ---- */

/* MD5 (RFC 1321) of iDataLen bytes: 32 upper-case hex digits. "" on a bad argument. */
KORVELSECURITY_API std::string Md5Digest(const unsigned char* pData, int iDataLen);

/* SHA-1 (FIPS 180-4) of iDataLen bytes: 40 upper-case hex digits. "" on a bad argument. */
KORVELSECURITY_API std::string Sha1Digest(const unsigned char* pData, int iDataLen);

/* SHA-256 (FIPS 180-4) of the strInput.size() bytes of strInput, zeros included: 64
 * lower-case hex digits. "" only if the digest cannot be computed. */
KORVELSECURITY_API std::string Sha256Encrypt(std::string strInput);

/* HMAC-SHA256 (RFC 2104) of the message strData under the key strKey (message first), both
 * taken as size() bytes: 64 lower-case hex digits. "" only if the MAC cannot be computed. */
KORVELSECURITY_API std::string HmacSHA256Encrypt(std::string strData, std::string strKey);

/* ---- Random codes and the QR-code token ---- */

/* iCount characters drawn uniformly and independently from 0-9, A-Z, a-z with the kernel's
 * generator, getrandom(2); where getrandom is missing (ENOSYS) or forbidden by a seccomp
 * filter (EPERM), with OpenSSL's RAND_bytes. "" when iCount <= 0 or the generator fails. */
KORVELSECURITY_API std::string RandCode(int iCount);

/* Seals the 8-byte code strCode into a QR-code token: draws an 8-character salt with
 * RandCode, derives the AES-256 key as the first 32 characters of
 * HmacSHA256Encrypt(strKeyText, salt), encrypts strCode followed by 8 further random
 * characters (one 16-byte block) with AES-256-CBC under the fixed IV, and returns the 32
 * ciphertext bytes as 64 lower-case hex digits; the salt is stored in strSalt. Returns "" and
 * leaves strSalt untouched when strCode is not exactly 8 bytes or any step fails. */
KORVELSECURITY_API std::string QRCodeEncrypt(std::string strKeyText, std::string strCode,
                                             std::string& strSalt);

/* Opens a token of QRCodeEncrypt: the 8-byte code sealed in strToken under the key text
 * strKeyText and the salt strSalt. The key is derived as QRCodeEncrypt derives it, the
 * block decrypted with AES-256-CBC under the fixed IV, and it is accepted only when the
 * plaintext is exactly 16 bytes (so the padding is a whole block of 0x10, which a wrong key
 * passes about once in 2^128) whose last 8 are letters and digits. Returns "" when strSalt is
 * not 8 characters from 0-9, A-Z, a-z, strToken is not exactly 64 hex digits (either case,
 * nothing around them), the key text or salt is wrong, or the token is damaged. */
KORVELSECURITY_API std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt,
                                             std::string strToken);

}  // namespace KorvelSecurity

#endif
