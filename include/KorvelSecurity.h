// SPDX-License-Identifier: Apache-2.0
/*
 * KorvelSecurity: small cryptographic services over OpenSSL 3 libcrypto.
 *
 * Sixteen free functions (the services of the legacy formats, the token reader, the MAC
 * check and the AES-256-GCM sealed box for new data) with no state and no set-up: every call
 * runs to completion on the caller's thread, owns nothing after it returns, and may run in
 * parallel with any other. DigestStream takes the digests and the MAC over input in pieces.
 * CipherSession, at the end, offers the cipher, token and box functions again on cipher
 * contexts that the caller keeps between calls, which lets them scale with the caller's
 * threads. The stream classes, last, seal and open data of any size in segments, in Tink's
 * AES-GCM-HKDF streaming format.
 *
 * Each entry below gives what is its own; these rules hold for all of them:
 *   - Byte input is (pointer, int count). Zero bytes are data; the count alone says where
 *     the input ends. A null pointer with count 0 is empty input. A std::string argument is
 *     its size() bytes, zeros included.
 *   - A bad argument (a negative count, a null pointer where bytes are needed) never
 *     crashes: it gets the function's failure signal.
 *   - String results are ASCII, but for the code QRCodeDecrypt returns, which is the 8 bytes
 *     that were sealed, whatever they are. A function that returns std::string signals
 *     failure with the empty string.
 *   - Output buffers have no capacity argument: pOut must hold what its entry says. pOut may
 *     be pData itself where the entry says so; no other overlap of an output with an input
 *     is allowed.
 *   - Key material and plaintext held by the library during a call are wiped before it
 *     returns.
 *   - Heap exhaustion raises std::bad_alloc; no partial result is returned.
 *   - OpenSSL's per-thread error queue is left as the caller had it: what a call pushes, it
 *     pops before it returns, successful or not, and none of the caller's entries is taken.
 *     The queue keeps a thread's 15 newest entries (a ring of 16), so the caller's survive a
 *     call while they and the call's own fit in it together (a refused decryption pushes
 *     none: the library checks the padding itself; only a failing OpenSSL step pushes any).
 *   - The fixed IV of AesEncrypt, AesDecrypt, QRCodeEncrypt and QRCodeDecrypt is the 16
 *     ASCII bytes "7F3A9C04E1B65D28". It is part of the ciphertext formats: readers of stored
 *     texts and tokens need it.
 *   - AesDecrypt and AES256Decrypt are CBC without a MAC: they detect a wrong key only
 *     through the padding check, and about 1 wrong key in 255 passes it and decrypts to
 *     garbage, with success. They report a bad padding by contract, so wherever an attacker
 *     submits ciphertexts and sees their result or their time, they are padding oracles,
 *     which decrypt any ciphertext under the key block by block: there, check a MAC over the
 *     ciphertext first. QRCodeDecrypt is not one: every token of 64 hex digits it refuses
 *     takes the same steps and pushes nothing onto the error queue.
 *
 * std::string crosses this interface, so the library and its callers must be built against
 * the same C++ standard library.
 */
#ifndef KORVELSECURITY_H
#define KORVELSECURITY_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

/* KORVELSECURITY_API(major, minor) marks what the library exports, with the release that
 * added it: the symbol is bound to the version node KORVELSECURITY_<major>.<minor>. */
#if defined(__GNUC__) || defined(__clang__)
#define KORVELSECURITY_API(major, minor) __attribute__((visibility("default")))
#else
#define KORVELSECURITY_API(major, minor)
#endif

namespace KorvelSecurity {

/* ---- Sizes ----
 * The fixed sizes of the formats below, in bytes (or characters, for text), for sizing keys,
 * buffers and checks; usable in constant expressions, nothing of the shared object.
 * Each function that writes to a pOut of its own size has a helper directly under it,
 * <Function>Size(iDataLen): the bytes pOut must hold for that input, as its entry gives them,
 * computed without overflow, inline and usable in constant expressions. Where the function
 * refuses the length (a negative one, an output that would not fit in an int, a box shorter
 * than its overhead) the helper gives 0. */
inline constexpr std::size_t kAesBlockBytes = 16;        // one AES block; the CBC padding unit
inline constexpr std::size_t kAesTextKeyBytes = 16;      // the AES-128 key taken from a key text
inline constexpr std::size_t kAes256KeyBytes = 32;       // the buffer cipher's key
inline constexpr std::size_t kAes256IvBytes = 16;        // the buffer cipher's IV
inline constexpr std::size_t kGcmKeyBytes = 32;          // the sealed box's key
inline constexpr std::size_t kGcmNonceBytes = 12;        // the nonce that opens a box
inline constexpr std::size_t kGcmTagBytes = 16;          // the tag that closes a box
inline constexpr std::size_t kGcmBoxOverheadBytes = kGcmNonceBytes + kGcmTagBytes;
inline constexpr std::size_t kMaxInputBytes = INT_MAX;   // the largest count of one call
inline constexpr std::size_t kGcmMaxPlaintextBytes = kMaxInputBytes - kGcmBoxOverheadBytes;
inline constexpr std::size_t kQrCodeBytes = 8;           // the code a token seals
inline constexpr std::size_t kQrSaltChars = 8;           // the salt a token draws
inline constexpr std::size_t kQrTokenChars = 64;         // a token's hex digits
inline constexpr std::size_t kMd5HexChars = 32;
inline constexpr std::size_t kSha1HexChars = 40;
inline constexpr std::size_t kSha256HexChars = 64;       // SHA-256 and HMAC-SHA256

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
 * pOut:     Base64DecodeSize(iDataLen) bytes, 3 * (iDataLen / 4), more than the result (the
 *           padding's zero bytes are written too); may be pData (decoding in place).
 * returns:  0, with the byte count in *pOutLen.
 * failure:  0 with -1 in *pOutLen for malformed text or a bad argument; -1, writing
 *           nothing, when pOutLen is null. */
KORVELSECURITY_API(1, 0)
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);
inline constexpr std::size_t Base64DecodeSize(int iDataLen) {
  return iDataLen < 0 ? 0 : 3 * (static_cast<std::size_t>(iDataLen) / 4);
}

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
 * pOut:     AesDecryptSize(iDataLen) bytes, 3 * (iDataLen / 4) + 16; must not overlap pData.
 *           The plaintext is not zero-terminated.
 * returns:  0, with the plaintext length in *pOutLen.
 * failure:  -1 with 0 in *pOutLen and no plaintext in pOut, on malformed Base64, a
 *           ciphertext that is not a positive multiple of 16 bytes, a wrong key or damaged
 *           text rejected by the padding check, or a bad argument; -1, writing nothing, when
 *           pOutLen is null. */
KORVELSECURITY_API(1, 0)
int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
               unsigned char* pOut, int* pOutLen);
inline constexpr std::size_t AesDecryptSize(int iDataLen) {
  return iDataLen < 0 ? 0 : 3 * (static_cast<std::size_t>(iDataLen) / 4) + kAesBlockBytes;
}

/* ---- AES-256-CBC buffer cipher: the caller's 32-byte key and 16-byte IV ----
 * AES-256-CBC with PKCS#7 padding under the 32 bytes at pKey and the 16 bytes at pIv. */

/* Encrypts the iDataLen bytes at pData.
 * pOut:     Aes256EncryptSize(iDataLen) bytes, 16 * (iDataLen / 16 + 1); may be pData
 *           (encryption in place, in a buffer of the ciphertext's size).
 * returns:  that count.
 * failure:  -1 on a bad argument or a cipher failure; pOut is not touched, but for one case
 *           that OpenSSL's AES-CBC does not meet in practice: a failing last step leaves the
 *           whole blocks already encrypted in pOut (in place, in the plaintext's stead). */
KORVELSECURITY_API(1, 0)
int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
inline constexpr std::size_t Aes256EncryptSize(int iDataLen) {
  return iDataLen < 0 || static_cast<std::size_t>(iDataLen) > kMaxInputBytes - kAesBlockBytes
             ? 0
             : kAesBlockBytes * (static_cast<std::size_t>(iDataLen) / kAesBlockBytes + 1);
}

/* Decrypts the iDataLen bytes of ciphertext at pData.
 * pOut:     AES256DecryptSize(iDataLen) bytes, iDataLen + 16; may be pData (decryption in
 *           place).
 * returns:  the plaintext length.
 * failure:  -1 when the ciphertext is not a positive multiple of 16 bytes, the padding check
 *           rejects it (wrong key or IV, damaged data) or an argument is bad; pOut holds no
 *           plaintext. In place, a failure once decryption has begun wipes the ciphertext
 *           too, all but its last block; a refusal before it (a bad length or argument, a
 *           context OpenSSL could not make or key) leaves pOut as it was. */
KORVELSECURITY_API(1, 0)
int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
inline constexpr std::size_t AES256DecryptSize(int iDataLen) {
  return iDataLen < 0 ? 0 : static_cast<std::size_t>(iDataLen) + kAesBlockBytes;
}

/* ---- AES-256-GCM sealed box: authenticated encryption, for new data ----
 * A box is nonce || ciphertext || tag: a 12-byte nonce drawn from the kernel's generator (as
 * RandCode draws), the AES-256-GCM ciphertext (NIST SP 800-38D) under the 32 bytes at pKey, as
 * long as the plaintext, and the 16-byte tag over the associated data and the ciphertext.
 * Associated data (pAad, iAadLen) is authenticated, not encrypted and not stored in the box:
 * whoever opens it passes the same bytes. It may be empty (null with 0).
 * Limits: the nonces are random, so seal at most 2^32 boxes under one key; past that, the
 * chance that two boxes share a nonce, which gives away the XOR of their plaintexts and lets
 * tags be forged, grows beyond 2^-32. A box does not hide its plaintext's length (the box is
 * 28 bytes longer) and does not stop replay: an unchanged box opens as often as it is shown. */

/* Seals the iDataLen bytes at pData, with the iAadLen bytes of associated data at pAad.
 * pOut:     Aes256GcmSealSize(iDataLen) bytes, iDataLen + 28; must not overlap pData or pAad
 *           (sealing in place is refused).
 * returns:  that count.
 * failure:  -1 on a null pKey or pOut or a bad argument, when pOut overlaps pData or pAad,
 *           when the box would not fit in an int (from iDataLen = INT_MAX - 27 on), and when
 *           the generator or the cipher fails; pOut is then untouched, or holds zeros where
 *           the box was being written. */
KORVELSECURITY_API(1, 3)
int Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut);
inline constexpr std::size_t Aes256GcmSealSize(int iDataLen) {
  return iDataLen < 0 || static_cast<std::size_t>(iDataLen) > kGcmMaxPlaintextBytes
             ? 0
             : static_cast<std::size_t>(iDataLen) + kGcmBoxOverheadBytes;
}

/* Opens the box of iDataLen bytes at pData, checking its tag against the iAadLen bytes at
 * pAad and the ciphertext before any plaintext is released.
 * pOut:     Aes256GcmOpenSize(iDataLen) bytes, iDataLen - 28 (may be null when that is 0);
 *           must not overlap pData or pAad. The box is decrypted into pOut in the same pass
 *           that computes its tag, and pOut wiped if the tag does not match: during the call,
 *           pOut must be memory no one else reads (a thread watching it would see the
 *           plaintext of a box that is then refused), and pData, pAad and pOut memory no one
 *           else writes (OpenSSL reads each ciphertext byte twice, for the tag and to
 *           decrypt, so a box changed while it is opened can open, with success, to plaintext
 *           that was never sealed: read a file into memory of your own, never open it
 *           mapped).
 * returns:  the plaintext length, iDataLen - 28.
 * failure:  -1 on a wrong key, any changed byte of the box, other associated data, a box
 *           shorter than 28 bytes, a null pKey or a bad argument; pOut then holds no
 *           plaintext: it is untouched, or its iDataLen - 28 bytes are zeros. */
KORVELSECURITY_API(1, 3)
int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                  int iAadLen, const unsigned char* pKey, unsigned char* pOut);
inline constexpr std::size_t Aes256GcmOpenSize(int iDataLen) {
  return iDataLen < 0 || static_cast<std::size_t>(iDataLen) < kGcmBoxOverheadBytes
             ? 0
             : static_cast<std::size_t>(iDataLen) - kGcmBoxOverheadBytes;
}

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

/* Checks strHexMac against HMAC-SHA256 of strData under strKey, as HmacSHA256Encrypt gives it.
 * Compare a MAC with this, never with ==: the time of the comparison does not depend on
 * where (or whether) the digits differ from the MAC.
 * returns:  true only when strHexMac is exactly the MAC's 64 hex digits, in either case.
 * failure:  false for any other text (another length, a character that is not a hex digit)
 *           and when the MAC cannot be computed. */
KORVELSECURITY_API(1, 3)
bool HmacSHA256Verify(std::string strData, std::string strKey, std::string strHexMac);

/* ---- DigestStream: the digests and the MAC over input given in pieces ----
 * A stream takes its input through Update, any number of times and in pieces of any size
 * (0 bytes included), and Final gives the hex text that Md5Digest, Sha1Digest,
 * Sha256Encrypt or HmacSHA256Encrypt give for all of those bytes at once: MD5 and SHA-1 in
 * upper case, SHA-256 and HMAC-SHA256 in lower case. Its memory does not grow with the input,
 * and the total has no limit of the one-shot functions' int counts. It runs on the same hash
 * functions as they do, taking no process-wide lock.
 *
 * A stream is movable, not copyable, and not for concurrent use. Its state (the buffered last
 * partial block, and the HMAC key's padded block) is wiped by Final, by its destruction and by
 * being moved from or assigned to. A moved-from stream is empty: Update does nothing on it,
 * Final gives "" and Verify false, until a stream is assigned to it. Making one allocates and
 * may raise std::bad_alloc. */
class DigestStream {
 public:
  /* A stream of that algorithm, at the start of its input. */
  KORVELSECURITY_API(1, 3) static DigestStream Md5();
  KORVELSECURITY_API(1, 3) static DigestStream Sha1();
  KORVELSECURITY_API(1, 3) static DigestStream Sha256();
  /* HMAC-SHA256 under the key strKey (a copy the stream keeps, wiped with it). */
  KORVELSECURITY_API(1, 3) static DigestStream HmacSHA256(std::string strKey);

  KORVELSECURITY_API(1, 3) ~DigestStream();
  KORVELSECURITY_API(1, 3) DigestStream(DigestStream&& other) noexcept;
  KORVELSECURITY_API(1, 3) DigestStream& operator=(DigestStream&& other) noexcept;
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  /* Adds the iDataLen bytes at pData to the input; pData may be null when iDataLen is 0. A
   * null pData with bytes to read, or a failing hash step, fails the stream: its next Final
   * gives "" (and Verify false). */
  KORVELSECURITY_API(1, 3) void Update(const void* pData, std::size_t iDataLen);

  /* returns:  the hex text of the input since the start (or since the last Final or Verify);
   *           the stream then starts again, with the same key for HMAC-SHA256.
   * failure:  "" when the stream failed or is empty; it starts again all the same. */
  KORVELSECURITY_API(1, 3) std::string Final();

  /* Final, checked against strHex in time independent of where they differ.
   * returns:  true only when strHex is exactly Final's text, its letters in either case;
   *           false for any other text and when Final fails. The stream starts again. */
  KORVELSECURITY_API(1, 3) bool Verify(std::string strHex);

 private:
  struct Impl;
  explicit DigestStream(Impl* impl) noexcept;
  Impl* impl_;
};

/* ---- Random codes and the QR-code token ----
 * Random characters are drawn uniformly and independently from 0-9, A-Z, a-z (the code
 * alphabet) with the kernel's generator: getrandom(2); where getrandom is missing (ENOSYS)
 * or forbidden by a seccomp filter (EPERM), /dev/urandom, read directly; where that cannot
 * be opened or is not the kernel's generator device (1,9 or 1,8), OpenSSL's RAND_bytes.
 * A token seals an 8-byte code under a key text:
 *   1. an 8-character salt is drawn as RandCode draws;
 *   2. the AES-256 key is the first 32 characters of HmacSHA256Encrypt(key text, salt);
 *   3. the code followed by 8 further random characters, one 16-byte block, is encrypted
 *      with AES-256-CBC under that key and the fixed IV;
 *   4. the token is the 32 ciphertext bytes as 64 lower-case hex digits.
 * The reader decrypts the token's two blocks with AES-256-CBC under the fixed IV and accepts
 * them only when the second is a whole block of padding, 16 bytes of 0x10 (which a wrong key
 * matches about once in 2^128), and the last 8 bytes of the first are of the code alphabet;
 * it checks all 24 bytes whichever is wrong, so that its refusals cannot be told apart. */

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
 * returns:  the 8-byte code sealed in it, any 8 bytes.
 * failure:  "" when strSalt is not 8 characters of the code alphabet, strToken is not
 *           exactly 64 hex digits (either case, nothing around them), the key text or salt
 *           is wrong, or the token is damaged. */
KORVELSECURITY_API(1, 1)
std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken);

/* ---- CipherSession: the cipher, token and box functions on contexts the caller keeps ----
 * A free cipher function makes an OpenSSL context for each call, and in OpenSSL 3.0 binding a
 * cipher to a new context takes process-wide locks: calls on many threads then wait for each
 * other, and for the host's own OpenSSL work. A session keeps its contexts (one per key
 * length and direction, each made on first use) and re-keys them, which takes no lock, only
 * for a key other than the one they hold: a call under the key of that context's previous
 * call skips the re-key, most of a short message's cost. A server calls
 * through one session per thread (a thread_local session, or one per worker).
 *
 * Each member function has the name, arguments, results, failure signals, wipes and
 * error-queue behaviour of the free function of that name: on every input it returns the
 * same result and writes the same bytes, so a call moves into a session unchanged, whatever
 * calls came before it. A context whose OpenSSL call failed is dropped with its key, so a
 * failed call (a wrong key, damaged data, an OpenSSL failure) changes no later call's result;
 * a context that cannot be made gives that call the free function's failure signal, and the
 * next call tries again. The token functions derive a new key from every salt and re-key
 * every time.
 *
 * Timing: a call's time shows whether its key equals the key of the previous call on that
 * session of the same key length and direction (AES-128 or AES-256, encrypting or
 * decrypting), and nothing else about the key. Where callers who must not learn that of each
 * other's keys share a session and can time its calls, give each trust domain its own.
 *
 * Key lifetime: each context holds the key of its last re-key, as its key schedule and as a
 * copy of the key beside it (a token's derived key as the schedule alone), until that
 * context is keyed with another key, Clear(), a move-assignment over the session, or the
 * session's destruction, each of which wipes them; a call of another function or direction,
 * or a cipher call refused before keying (a bad length, bad Base64), leaves them. A token
 * call (QRCodeEncrypt, QRCodeDecrypt) wipes the held copy of its direction's AES-256 key as
 * it starts, refused or not (a bad code, salt or token): that context's schedule stays until
 * it is keyed again, and the next Aes256Encrypt or AES256Decrypt of that direction re-keys.
 * This is the one place where key material outlives a call, in an object the caller owns.
 * Everything else (copies of key texts, derived keys, plaintext) is wiped before each call
 * returns, as in the free functions.
 *
 * The box members follow the same rules, with one context for sealing and one for opening:
 * under the held key only the nonce is set. Every box still gets a fresh random nonce, taken
 * from a page of them that the session makes at a time: the AES-256-CTR keystream of a key
 * drawn from the kernel's generator for that page alone, which saves a kernel call per box.
 * The page is memory that fork() gives the child empty, so a child refills under a key of
 * its own and never seals under a nonce its parent drew (where the kernel cannot wipe memory
 * on fork, before Linux 4.14, each box draws its nonce from the kernel as the free function
 * does).
 *
 * A session is movable, not copyable, and not for concurrent use: one thread at a time calls
 * it. A moved-from session is empty and may be used again (it makes new contexts). A session
 * made before fork() works in the child. Making a session allocates nothing and cannot fail;
 * its first call allocates its context, and bad_alloc may then come from any call, as from the
 * free functions. */
class CipherSession {
 public:
  KORVELSECURITY_API(1, 2) CipherSession() noexcept;
  KORVELSECURITY_API(1, 2) ~CipherSession();  // wipes and frees the contexts
  KORVELSECURITY_API(1, 2) CipherSession(CipherSession&& other) noexcept;
  KORVELSECURITY_API(1, 2) CipherSession& operator=(CipherSession&& other) noexcept;
  CipherSession(const CipherSession&) = delete;
  CipherSession& operator=(const CipherSession&) = delete;

  /* Wipes and frees the contexts, and with them the keys and key schedules they hold; the
   * next call makes new ones. */
  KORVELSECURITY_API(1, 2) void Clear() noexcept;

  KORVELSECURITY_API(1, 2)
  std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey);
  KORVELSECURITY_API(1, 2)
  int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                 unsigned char* pOut, int* pOutLen);
  KORVELSECURITY_API(1, 2)
  int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                    const unsigned char* pIv, unsigned char* pOut);
  KORVELSECURITY_API(1, 2)
  int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                    const unsigned char* pIv, unsigned char* pOut);
  KORVELSECURITY_API(1, 2)
  std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt);
  KORVELSECURITY_API(1, 2)
  std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken);

  /* The sealed box on contexts kept for it, one for each direction. Under the key of the
   * session's last box of that direction, only the nonce is set: the AES key schedule and the
   * GHASH key stay, which is most of a small box's cost. The nonces come from the session's
   * page of them (above); everything else (the checks, the wipes) is as in the free
   * functions. */
  KORVELSECURITY_API(1, 3)
  int Aes256GcmSeal(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                    int iAadLen, const unsigned char* pKey, unsigned char* pOut);
  KORVELSECURITY_API(1, 3)
  int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                    int iAadLen, const unsigned char* pKey, unsigned char* pOut);

 private:
  struct Impl;
  Impl* impl_;
};

/* ---- Streams: sealed data of any size, in segments (release 1.4) ----
 * The AES-GCM-HKDF streaming format of Tink ("streaming AEAD", its AES256_GCM_HKDF_1MB and
 * AES256_GCM_HKDF_4KB key templates), bit for bit: what Tink's Java, Go, Python and C++
 * streams read, these open, and the other way round. For a key K (32 bytes) and associated
 * data A (authenticated, not encrypted, not stored; may be empty):
 *   - the stream is header || segment 0 || segment 1 || ... ;
 *   - the header is 40 bytes: the byte 40, a 32-byte salt and a 7-byte nonce prefix P, both
 *     drawn from the kernel's generator (as RandCode draws) for every stream;
 *   - the segments' key is HKDF-SHA256 (RFC 5869) of K with the salt and info A, 32 bytes;
 *   - with a segment size S (1 MiB, or 4 KiB), the plaintext is cut into segments of S - 56
 *     bytes for the first (it shares S with the header) and S - 16 for every later one, and the
 *     last holds what remains: an empty plaintext is one empty last segment, and a plaintext
 *     that fills its segments exactly ends with a full last segment;
 *   - segment i is AES-256-GCM under that key with the nonce P || i (4 bytes, big-endian) ||
 *     one byte, 1 for the last segment and 0 for the others, no associated data: its
 *     ciphertext, then its 16-byte tag. Segment i (i >= 1) starts at byte i * S of the stream.
 * A stream holds at most 2^32 segments (4 PiB at 1 MiB, 16 TiB at 4 KiB); the sealer refuses
 * more.
 *
 * What a stream protects: a changed, dropped, repeated, reordered or added segment, a changed
 * header byte, another key or other associated data each fail the check of the segment where
 * they begin, and nothing of that segment's plaintext is released. What it does not: a stream
 * cut at a segment boundary is told from a whole one only when the last segment is missing,
 * that is by the opener's Final (or by OpenSegment of the stated last segment). Plaintext
 * released before Final succeeds is of segments that checked, but the stream may still prove
 * truncated: a caller who acts on it before then (writes it where it counts, answers on it)
 * may act on a truncated stream. A stream does not hide its length, does not stop replay of
 * a whole stream, and does not bind a stream to a name or place: put those in A.
 *
 * The rules of the functions above hold, with these of their own: counts are std::size_t
 * (and segment indices and stream offsets std::uint64_t), so one call takes pieces of any
 * size; a function that returns bool signals failure with false; output buffers have no
 * capacity argument and must hold what their size helper gives; no output overlaps an input.
 * The classes are movable, not copyable, and not for concurrent use (one object a thread);
 * each keeps its stream's derived key as a key schedule in an OpenSSL context, and a copy of
 * K where the entry says so, until its stream ends or fails, another begins, or the object
 * is destroyed, moved from or assigned to, each of which wipes them. Making one allocates
 * (a segment's buffer, for the sealer and the opener) and may raise std::bad_alloc; a
 * moved-from object is empty: its calls fail and its size helpers give 0, until one is
 * assigned to it. A failed call fails the stream: every later call fails until the next
 * Begin. */

/* The segment size S of a stream. An object made with any other value of the type refuses
 * every Begin and Resume. */
enum class StreamSegment : std::uint32_t {
  k4KiB = 4096,     // Tink's AES256_GCM_HKDF_4KB
  k1MiB = 1048576,  // Tink's AES256_GCM_HKDF_1MB
};

inline constexpr std::size_t kStreamKeyBytes = 32;     // K
inline constexpr std::size_t kStreamHeaderBytes = 40;  // length byte, salt, nonce prefix
inline constexpr std::size_t kStreamTagBytes = 16;     // closes every segment
inline constexpr std::uint64_t kStreamMaxSegments = std::uint64_t{1} << 32;

/* S, the ciphertext bytes of every segment but the first (S - 40) and the last (16 to S). */
inline constexpr std::size_t StreamSegmentBytes(StreamSegment eSegment) {
  return static_cast<std::size_t>(eSegment);
}

/* The plaintext bytes segment iSegment holds when it is not the last, and at most when it is:
 * S - 56 for the first, S - 16 for the others. */
inline constexpr std::size_t StreamSegmentPlainBytes(StreamSegment eSegment,
                                                     std::uint64_t iSegment) {
  return StreamSegmentBytes(eSegment) - kStreamTagBytes -
         (iSegment == 0 ? kStreamHeaderBytes : 0);
}

/* The offset in the stream of segment iSegment's first byte: 40 for the first, i * S after. */
inline constexpr std::uint64_t StreamSegmentOffset(StreamSegment eSegment,
                                                   std::uint64_t iSegment) {
  return iSegment == 0 ? kStreamHeaderBytes : iSegment * StreamSegmentBytes(eSegment);
}

/* The number of segments a plaintext of iPlainLen bytes is sealed in, at least 1; 0 when
 * they would be more than 2^32, which the sealer refuses. */
inline constexpr std::uint64_t StreamSegmentCount(std::uint64_t iPlainLen,
                                                  StreamSegment eSegment) {
  const std::uint64_t first = StreamSegmentPlainBytes(eSegment, 0);
  const std::uint64_t later = StreamSegmentPlainBytes(eSegment, 1);
  if (iPlainLen <= first) return 1;
  const std::uint64_t count = 1 + (iPlainLen - first + later - 1) / later;
  return count > kStreamMaxSegments ? 0 : count;
}

/* The bytes of the whole stream that seals iPlainLen bytes of plaintext, header included;
 * 0 for a plaintext the sealer refuses. */
inline constexpr std::uint64_t StreamSealedSize(std::uint64_t iPlainLen,
                                                StreamSegment eSegment) {
  const std::uint64_t count = StreamSegmentCount(iPlainLen, eSegment);
  return count == 0 ? 0 : kStreamHeaderBytes + iPlainLen + kStreamTagBytes * count;
}

/* Where a byte range of the plaintext lies in a stored stream, from the stream's length
 * alone: the segments to read (one after another, from cipher_offset for cipher_bytes) and
 * open with StreamSegmentCipher::OpenSegment, and the range's place in their plaintext. */
struct StreamRange {
  bool valid;                   // false: no stream of that format has that length
  std::uint64_t plain_bytes;    // the stream's plaintext (if it is whole)
  std::uint64_t first_segment;  // the first segment of the range
  std::uint64_t segment_count;  // the segments the range spans; 0 for an empty range
  std::uint64_t cipher_offset;  // StreamSegmentOffset(first_segment)
  std::uint64_t cipher_bytes;   // the bytes of those segments, tags included
  std::uint64_t skip;           // plaintext of the first segment before the range
  std::uint64_t length;         // the range, cut at the end of the plaintext
  bool ends_stream;             // its last segment is the stream's: open it with bLast
};

/* The StreamRange of the iLength bytes of plaintext from iOffset in a stream of
 * iStreamBytes bytes. A range that reaches past the plaintext is cut at its end (and one that
 * starts there or beyond is empty). A stream's length says where its last segment is only if
 * the stream is whole: opening the segment it names last fails on a stream cut at a
 * boundary, and that failure is the truncation's signal. */
inline constexpr StreamRange StreamRangeOf(std::uint64_t iStreamBytes, std::uint64_t iOffset,
                                           std::uint64_t iLength, StreamSegment eSegment) {
  StreamRange r{false, 0, 0, 0, 0, 0, 0, 0, false};
  const std::uint64_t size = StreamSegmentBytes(eSegment);
  const std::uint64_t first_cipher = size - kStreamHeaderBytes;
  if (iStreamBytes < kStreamHeaderBytes + kStreamTagBytes) return r;
  const std::uint64_t rest = iStreamBytes - kStreamHeaderBytes;
  const std::uint64_t count = rest <= first_cipher ? 1 : 2 + (rest - first_cipher - 1) / size;
  const std::uint64_t last_bytes = count == 1 ? rest : rest - first_cipher - (count - 2) * size;
  if (count > kStreamMaxSegments || last_bytes < kStreamTagBytes) return r;
  r.valid = true;
  r.plain_bytes = rest - kStreamTagBytes * count;
  const std::uint64_t start = iOffset < r.plain_bytes ? iOffset : r.plain_bytes;
  r.length = iLength < r.plain_bytes - start ? iLength : r.plain_bytes - start;
  if (r.length == 0) return r;
  const std::uint64_t first_plain = StreamSegmentPlainBytes(eSegment, 0);
  const std::uint64_t later_plain = StreamSegmentPlainBytes(eSegment, 1);
  const std::uint64_t start_past_first = start < first_plain ? 0 : start - first_plain;
  const std::uint64_t end_past_first = start + r.length - 1 < first_plain
                                           ? 0
                                           : start + r.length - 1 - first_plain;
  r.first_segment = start < first_plain ? 0 : 1 + start_past_first / later_plain;
  const std::uint64_t last =
      start + r.length - 1 < first_plain ? 0 : 1 + end_past_first / later_plain;
  r.segment_count = last - r.first_segment + 1;
  r.cipher_offset = StreamSegmentOffset(eSegment, r.first_segment);
  r.ends_stream = last == count - 1;
  r.cipher_bytes =
      (r.ends_stream ? iStreamBytes : StreamSegmentOffset(eSegment, last + 1)) - r.cipher_offset;
  r.skip = r.first_segment == 0 ? start : start_past_first % later_plain;
  return r;
}

/* Seals a stream as it flows: Begin writes the header, Update takes the plaintext in pieces
 * of any size (0 bytes included) and writes each segment once the next byte shows it is not
 * the last, Final writes the last segment. The sealer holds at most one segment of plaintext
 * (a copy it wipes): a call seals the segments it completes from what was held and from the
 * caller's buffer, and copies only its input after the last of them. After Final (or a
 * failure) it seals nothing until the next Begin. */
class StreamSealer {
 public:
  KORVELSECURITY_API(1, 4) explicit StreamSealer(StreamSegment eSegment = StreamSegment::k1MiB);
  KORVELSECURITY_API(1, 4) ~StreamSealer();
  KORVELSECURITY_API(1, 4) StreamSealer(StreamSealer&& other) noexcept;
  KORVELSECURITY_API(1, 4) StreamSealer& operator=(StreamSealer&& other) noexcept;
  StreamSealer(const StreamSealer&) = delete;
  StreamSealer& operator=(const StreamSealer&) = delete;

  /* Starts a new stream under the 32 bytes at pKey with the iAadLen bytes of associated data
   * at pAad (null with 0 for none), ending any stream before it.
   * pOut:     kStreamHeaderBytes bytes: the header.
   * returns:  true.
   * failure:  false on a null pKey or pOut, a null pAad with bytes to read, or when the
   *           generator or OpenSSL fails; pOut is then untouched, or zeros. */
  KORVELSECURITY_API(1, 4)
  bool Begin(const unsigned char* pKey, const unsigned char* pAad, std::size_t iAadLen,
             unsigned char* pOut);

  /* The bytes Update writes for the next iDataLen bytes of plaintext, exactly. */
  KORVELSECURITY_API(1, 4) std::size_t UpdateSize(std::size_t iDataLen) const;

  /* Seals the iDataLen bytes at pData (may be null with 0) after those before.
   * pOut:     UpdateSize(iDataLen) bytes (may be null when that is 0): whole segments.
   * returns:  true, with the count written in *pOutLen.
   * failure:  false with 0 in *pOutLen, and what the call wrote wiped, on a null pOutLen
   *           (then nothing is written), a null pData or pOut with bytes to read or write,
   *           no stream begun, a stream that would pass 2^32 segments, or an OpenSSL
   *           failure. */
  KORVELSECURITY_API(1, 4)
  bool Update(const unsigned char* pData, std::size_t iDataLen, unsigned char* pOut,
              std::size_t* pOutLen);

  /* The bytes Final writes: the held plaintext and a tag, 16 to S bytes; 0 with no stream. */
  KORVELSECURITY_API(1, 4) std::size_t FinalSize() const;

  /* Seals the last segment and ends the stream.
   * pOut:     FinalSize() bytes.
   * returns:  true, with the count written in *pOutLen.
   * failure:  false with 0 in *pOutLen as for Update; the stream is ended all the same. */
  KORVELSECURITY_API(1, 4) bool Final(unsigned char* pOut, std::size_t* pOutLen);

 private:
  struct Impl;
  Impl* impl_;
};

/* Opens a stream as it flows: Begin takes the key and the associated data, Update takes the
 * stream (header first) in pieces of any size and writes the plaintext of each segment once
 * its tag checks as that of a segment that is not the last (the flag is in its nonce), Final
 * opens the last segment, which is held until then.
 * A segment that fails its check fails the stream there: its plaintext is not released, and
 * every later call fails. The plaintext of segments before it was released by the calls that
 * wrote it: see above for what acting on it before Final risks. The opener keeps a copy of
 * the key from Begin until the header is in (then it derives the segments' key), and holds
 * at most one segment of ciphertext: as the sealer, it copies only a call's input after the
 * last segment the call completes. */
class StreamOpener {
 public:
  KORVELSECURITY_API(1, 4) explicit StreamOpener(StreamSegment eSegment = StreamSegment::k1MiB);
  KORVELSECURITY_API(1, 4) ~StreamOpener();
  KORVELSECURITY_API(1, 4) StreamOpener(StreamOpener&& other) noexcept;
  KORVELSECURITY_API(1, 4) StreamOpener& operator=(StreamOpener&& other) noexcept;
  StreamOpener(const StreamOpener&) = delete;
  StreamOpener& operator=(const StreamOpener&) = delete;

  /* Starts a new stream under the 32 bytes at pKey with the iAadLen bytes at pAad, ending any
   * stream before it.
   * returns:  true.
   * failure:  false on a null pKey or a null pAad with bytes to read. */
  KORVELSECURITY_API(1, 4)
  bool Begin(const unsigned char* pKey, const unsigned char* pAad, std::size_t iAadLen);

  /* The bytes Update writes for the next iDataLen bytes of the stream, at most: the
   * plaintext of every segment they complete (exactly that, if every segment checks and the
   * input does not end with the stream's last segment, which Final opens). */
  KORVELSECURITY_API(1, 4) std::size_t UpdateSize(std::size_t iDataLen) const;

  /* Opens the iDataLen bytes at pData (may be null with 0) after those before.
   * pOut:     UpdateSize(iDataLen) bytes (may be null when that is 0).
   * returns:  true, with the plaintext count written in *pOutLen.
   * failure:  false on a null pOutLen (nothing is written), a null pData or pOut with bytes
   *           to read or write, no stream begun, a header not of this format (its first byte
   *           is not 40), a segment that fails its check (a changed, dropped, repeated or
   *           reordered segment or header byte, another key or associated data), a stream
   *           past 2^32 segments, or an OpenSSL failure. *pOutLen then counts the bytes of
   *           the segments of this call that checked before the failing one, which are in
   *           pOut; the failing segment's bytes are zeros there. */
  KORVELSECURITY_API(1, 4)
  bool Update(const unsigned char* pData, std::size_t iDataLen, unsigned char* pOut,
              std::size_t* pOutLen);

  /* The bytes Final writes: the plaintext of the held last segment, at most S - 16. */
  KORVELSECURITY_API(1, 4) std::size_t FinalSize() const;

  /* Opens the last segment and ends the stream: only its success says the stream was whole.
   * pOut:     FinalSize() bytes (may be null when that is 0).
   * returns:  true, with the plaintext count written in *pOutLen.
   * failure:  false with 0 in *pOutLen and no plaintext in pOut (untouched or zeros) when
   *           the stream failed before, ended before its last segment (cut at or between
   *           segment boundaries), or the held segment fails its check as the last (one was
   *           added after the last, or the last was dropped); false on a null pOutLen. The
   *           stream is ended all the same. */
  KORVELSECURITY_API(1, 4) bool Final(unsigned char* pOut, std::size_t* pOutLen);

 private:
  struct Impl;
  Impl* impl_;
};

/* Seals or opens one segment of a stream alone, for a reader that opens a byte range of a
 * stored stream (StreamRangeOf) by reading only the segments it spans, and for a writer that
 * seals segments on several threads: one object a thread, each begun from the same header
 * (Resume), which derives the key once for that object. Sealing the same index of one
 * stream twice with different plaintexts gives away their XOR, as a repeated GCM nonce does:
 * a writer seals each index once; and it is the caller who states which segment is the
 * last. */
class StreamSegmentCipher {
 public:
  KORVELSECURITY_API(1, 4)
  explicit StreamSegmentCipher(StreamSegment eSegment = StreamSegment::k1MiB);
  KORVELSECURITY_API(1, 4) ~StreamSegmentCipher();
  KORVELSECURITY_API(1, 4) StreamSegmentCipher(StreamSegmentCipher&& other) noexcept;
  KORVELSECURITY_API(1, 4) StreamSegmentCipher& operator=(StreamSegmentCipher&& other) noexcept;
  StreamSegmentCipher(const StreamSegmentCipher&) = delete;
  StreamSegmentCipher& operator=(const StreamSegmentCipher&) = delete;

  /* Starts a new stream as StreamSealer::Begin does, writing its header to pOut
   * (kStreamHeaderBytes bytes), with the same failures. */
  KORVELSECURITY_API(1, 4)
  bool Begin(const unsigned char* pKey, const unsigned char* pAad, std::size_t iAadLen,
             unsigned char* pOut);

  /* Takes up the stream whose header is the kStreamHeaderBytes bytes at pHeader.
   * returns:  true.
   * failure:  false on a null pKey or pHeader, a null pAad with bytes to read, a header whose
   *           first byte is not 40, or an OpenSSL failure. A changed salt or prefix, another
   *           key or other associated data are not seen here: every segment then fails. */
  KORVELSECURITY_API(1, 4)
  bool Resume(const unsigned char* pKey, const unsigned char* pAad, std::size_t iAadLen,
              const unsigned char* pHeader);

  /* Seals the iDataLen bytes at pData as segment iSegment, the last one when bLast.
   * pOut:     iDataLen + 16 bytes.
   * returns:  true.
   * failure:  false on no stream begun, an iSegment of 2^32 or more, an iDataLen other than
   *           StreamSegmentPlainBytes(iSegment) when not bLast or above it when bLast, a null
   *           pData with bytes to read, a null pOut, or an OpenSSL failure (which ends the
   *           stream); pOut is then untouched, or zeros. */
  KORVELSECURITY_API(1, 4)
  bool SealSegment(std::uint64_t iSegment, bool bLast, const unsigned char* pData,
                   std::size_t iDataLen, unsigned char* pOut);

  /* Opens the iDataLen bytes at pData, ciphertext and tag, as segment iSegment, the last one
   * when bLast, and checks its tag before any plaintext is released.
   * pOut:     iDataLen - 16 bytes (may be null when that is 0).
   * returns:  true.
   * failure:  false on a segment that fails its check (changed, another index, a last
   *           segment opened as not last or the other way round, a wrong key, other
   *           associated data), the length and argument failures of SealSegment (iDataLen
   *           counts the tag here), or an OpenSSL failure; pOut then holds no plaintext: it
   *           is untouched, or zeros. A segment that fails its check leaves the stream
   *           usable for other segments. */
  KORVELSECURITY_API(1, 4)
  bool OpenSegment(std::uint64_t iSegment, bool bLast, const unsigned char* pData,
                   std::size_t iDataLen, unsigned char* pOut);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace KorvelSecurity

#endif
