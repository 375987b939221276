// SPDX-License-Identifier: Apache-2.0
#include "hex_text.h"

#include "failure.h"

namespace korvelsec {

namespace {

// Decodes hex text into wiping strings in two ways: from_hex takes bare digits and returns nothing
// on a bad one, while hex_value skips whitespace, demands an exact length and throws a usage
// error. Both rely on digit_value, where -1 marks a character that is no hex digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<SecretString> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  SecretString bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

SecretString hex_value(std::string_view text, std::size_t bytes, const std::string& source,
                       const std::string& hint) {
  const std::string expected =
      "expected " + std::to_string(2 * bytes) + " hex digits (" + std::to_string(bytes) + " bytes)";
  SecretString value;
  value.reserve(text.size() / 2);
  std::size_t digits = 0;
  // The first digit of a pair waits here, -1 when none does, so a line break may split a pair: 4,
  // newline, f gives 4 * 16 + 15 = 79.
  int high = -1;
  bool not_hex = false;
  for (const char c : text) {
    if (is_whitespace(c)) continue;
    ++digits;
    const int digit = digit_value(c);
    if (digit < 0) {
      not_hex = true;
    } else if (high < 0) {
      high = digit;
    } else {
      value += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (not_hex) fail_usage(source + ": not hex text, " + expected + hint);
  // An odd count never equals 2 * bytes, so a digit still waiting in high cannot be dropped
  // unnoticed.
  if (digits != 2 * bytes) fail_usage(source + ": " + expected + ", got " + std::to_string(digits));
  return value;
}

}  // namespace korvelsec
