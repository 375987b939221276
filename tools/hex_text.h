// SPDX-License-Identifier: Apache-2.0
// Hex text for the tool's own inputs and outputs (keys, IVs, tokens, --hex results).
#ifndef KORVELSEC_HEX_TEXT_H
#define KORVELSEC_HEX_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "secret.h"

namespace korvelsec {

// The bytes written as hex digits (either case); nothing when the text holds anything else
// or an odd number of digits. Wiped when released: the text is often a key.
std::optional<SecretString> from_hex(std::string_view text);

// The text without its ASCII whitespace (spaces, tabs, line breaks), as hex key files are
// written by `xxd -p` (lines of 60 digits) or `openssl rand -hex` (one line).
SecretString without_whitespace(std::string_view text);

}  // namespace korvelsec

#endif
