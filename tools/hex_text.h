// SPDX-License-Identifier: Apache-2.0
// Hex text the tool reads: raw keys and IVs (aes256, gcm), tokens.
#ifndef KORVELSEC_HEX_TEXT_H
#define KORVELSEC_HEX_TEXT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "secret.h"

namespace korvelsec {

// The bytes written as hex digits (either case); nothing when the text holds anything else
// or an odd number of digits. Wiped when released: the text is often a key.
std::optional<SecretString> from_hex(std::string_view text);

// The bytes of hex text as `openssl rand -hex 32` (one line) or `xxd -p` (lines of 60
// digits) writes it, ASCII whitespace ignored, exactly `bytes` of them; a usage error naming
// source otherwise, with hint after the message about text that is not hex. 'g' and 'G' are
// never digits (a reader that took them as 16 would give one key two texts).
SecretString hex_value(std::string_view text, std::size_t bytes, const std::string& source,
                       const std::string& hint = "");

}  // namespace korvelsec

#endif
