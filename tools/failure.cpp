// SPDX-License-Identifier: Apache-2.0
#include "failure.h"

#include <cstdio>

namespace korvelsec {

void fail_block_count(std::size_t bytes) {
  if (bytes == 0) fail_operation("ciphertext is empty: at least one 16-byte block expected");
  fail_operation("ciphertext is " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                 ", not a whole number of 16-byte blocks");
}

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace korvelsec
