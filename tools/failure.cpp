// SPDX-License-Identifier: Apache-2.0
#include "failure.h"

#include <KorvelSecurity.h>

#include <algorithm>
#include <cstdio>

namespace korvelsec {

void fail_block_count(std::size_t bytes) {
  const std::string block = std::to_string(KorvelSecurity::kAesBlockBytes) + "-byte block";
  if (bytes == 0) fail_operation("ciphertext is empty: at least one " + block + " expected");
  fail_operation("ciphertext is " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                 ", not a whole number of " + block + "s");
}

namespace {

// The length of the well-formed UTF-8 sequence (RFC 3629) that text starts with; 0 when it
// starts with none.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t at = 2; at < length; ++at)
    if (byte(at) < 0x80 || byte(at) > 0xbf) return 0;
  return length;
}

void append_escape(std::string& shown, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  shown += escape;
}

}  // namespace

// A terminal takes U+0080-U+009F, and the bytes 0x80-0x9f outside a character, for C1
// controls: 0x9b (CSI) starts an escape sequence as ESC [ does.
std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = utf8_length(text.substr(at));
      const bool c1 = length == 0 ? byte < 0xa0
                                  : byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i, ++at) {
        if (c1)
          append_escape(shown, static_cast<unsigned char>(text[at]));
        else
          shown += text[at];
      }
      continue;
    }
    ++at;
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      append_escape(shown, byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace korvelsec
