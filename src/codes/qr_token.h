#ifndef KORVEL_CODES_QR_TOKEN_H
#define KORVEL_CODES_QR_TOKEN_H

#include <string>

#include "common/ossl_handles.h"

namespace korvel {

// QRCodeEncrypt and QRCodeDecrypt through the AES-256 context in slot (cipher/cbc.h says how a
// slot is used): the free functions pass a slot of their own, CipherSession the one it keeps.
// The strings are the callers' own copies of the arguments, which these wipe where they hold
// secrets.
std::string token_seal(CipherCtx& slot, std::string& strKeyText, std::string& strCode,
                       std::string& strSalt);
std::string token_open(CipherCtx& slot, std::string& strKeyText, const std::string& strSalt,
                       const std::string& strToken);

}  // namespace korvel

#endif
