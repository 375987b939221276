#ifndef KORVEL_CODES_QR_READER_H
#define KORVEL_CODES_QR_READER_H

#include <openssl/evp.h>

#include <string>

namespace korvel {

// QRCodeDecrypt on a cipher context the caller owns: ctx is initialised here for the
// token's AES-256-CBC decryption, whatever it held before, and keeps the token key's schedule
// until the caller re-initialises, resets or frees it. The caller holds an ErrorQueueGuard:
// only a failing OpenSSL call pushes an error, a refused token never does.
// Refuses a salt that is not 8 code characters and a token that is not 64 hex digits at
// once; every other refusal (wrong key text or salt, damaged token) takes the same path.
std::string read_token(EVP_CIPHER_CTX* ctx, const std::string& key_text, const std::string& salt,
                       const std::string& token);

}  // namespace korvel

#endif
