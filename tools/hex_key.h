// SPDX-License-Identifier: Apache-2.0
// Raw keys and IVs given as hex text, for the ciphers that take bytes (aes256, gcm).
#ifndef KORVELSEC_HEX_KEY_H
#define KORVELSEC_HEX_KEY_H

#include <cstddef>
#include <string>
#include <string_view>

#include "options.h"
#include "secret.h"

namespace korvelsec {

// The bytes of hex text as `openssl rand -hex 32` or `xxd -p` writes it (blanks and line
// breaks allowed), exactly `bytes` of them; a usage error naming source otherwise, with hint
// after the message about text that is not hex. 'g' and 'G' are never digits (a reader that
// took them as 16 would give one key two texts).
SecretString hex_value(std::string_view text, std::size_t bytes, const std::string& source,
                       const std::string& hint = "");

// The key of option, as hex_value reads it; other_reader as SecretOption::value takes it
// (what the key may not share standard input with).
SecretString hex_key(const SecretOption& option, const std::string& other_reader,
                     std::size_t bytes);

}  // namespace korvelsec

#endif
