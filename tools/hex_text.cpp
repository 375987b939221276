// SPDX-License-Identifier: Apache-2.0
#include "hex_text.h"

namespace korvelsec {

namespace {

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

SecretString without_whitespace(std::string_view text) {
  SecretString kept;
  kept.reserve(text.size());
  for (char c : text)
    if (!is_whitespace(c)) kept += c;
  return kept;
}

}  // namespace korvelsec
