// SPDX-License-Identifier: Apache-2.0
// The reader of QR-code tokens. A refusal must not tell the caller which check failed, by its
// result, its time or OpenSSL's error queue: a verifier that told a bad padding from a bad
// filler would be a padding oracle, decrypting a token's blocks for anyone who holds it.
#include "codes/qr_reader.h"

#include <KorvelSecurity.h>

#include "cipher/cbc.h"
#include "codes/qr_token.h"
#include "codes/rand_code.h"
#include "common/constant_time.h"
#include "common/error_queue.h"
#include "common/fixed_iv.h"
#include "common/hex.h"
#include "common/wipe.h"

namespace korvel {
namespace {

// A sealed block is exactly 16 bytes, so its padding is a whole block of 0x10 (a wrong key
// matches it about once in 2^128), and its filler is 8 code characters. All 24 bytes are
// looked at, whichever is wrong, and the verdict is taken once.
bool is_sealed(const unsigned char* block) {
  constexpr unsigned char kPadding = kTokenCipherSize - kTokenBlockSize;
  unsigned bad = 0;
  for (std::size_t i = kTokenBlockSize; i < kTokenCipherSize; ++i)
    bad |= value_barrier(block[i] ^ kPadding);
  for (std::size_t i = kTokenCodeSize; i < kTokenBlockSize; ++i)
    bad |= value_barrier(not_code_char(block[i]));
  return bad == 0;
}

}  // namespace

std::string read_token(CipherSlot& slot, std::string& key_text, const std::string& salt,
                       const std::string& token) {
  // As in seal_token: the held key goes as the call starts, refused or not.
  slot.forget();
  // Our copy of the key text is as secret as the key made of it.
  const Wipe wipe_key_text(key_text);
  const ErrorQueueGuard error_queue;
  // These two depend on what the caller passed, not on the key.
  if (salt.size() != kTokenSaltSize || !is_code_text(salt.data(), salt.size()))
    return std::string();
  unsigned char cipher[kTokenCipherSize];
  if (token.size() != 2 * kTokenCipherSize || !hex_decode(token.data(), kTokenCipherSize, cipher))
    return std::string();

  SecretArray<kTokenKeySize> key;
  if (!token_key(key_text, salt.data(), key.data())) return std::string();

  SecretArray<kTokenCipherSize> block{};
  // Both blocks, with no padding check of the pass's own: the block is checked below, all of
  // it whatever is wrong. Keyed afresh, and no copy of the key kept.
  const int opened =
      cbc_decrypt(slot, kAes256Cbc, key.data(), kFixedIv, cipher,
                  static_cast<int>(kTokenCipherSize), block.data(), CbcPadding::kNone);
  slot.forget();
  if (opened != static_cast<int>(kTokenCipherSize) || !is_sealed(block.data()))
    return std::string();
  return std::string(reinterpret_cast<const char*>(block.data()), kTokenCodeSize);
}

}  // namespace korvel

namespace KorvelSecurity {

std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken) {
  korvel::CipherSlot slot;
  return korvel::read_token(slot, strKeyText, strSalt, strToken);
}

}  // namespace KorvelSecurity
