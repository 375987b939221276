// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CODES_QR_READER_H
#define KORVEL_CODES_QR_READER_H

#include <string>

#include "cipher/cipher_slot.h"

namespace korvel {

// QRCodeDecrypt through the AES-256 decrypting slot (cipher/cipher_slot.h): the free function
// passes a slot of its own, CipherSession the one it keeps, which keeps the token key's
// schedule, and no copy of it, until the next re-key or until it is freed. key_text is the
// caller's own copy, which this wipes. Only a failing OpenSSL call pushes an error, a refused
// token never does, and the queue is left as it was found.
// Refuses a salt that is not 8 code characters and a token that is not 64 hex digits at
// once; every other refusal (wrong key text or salt, damaged token) takes the same path.
std::string read_token(CipherSlot& slot, std::string& key_text, const std::string& salt,
                       const std::string& token);

}  // namespace korvel

#endif
