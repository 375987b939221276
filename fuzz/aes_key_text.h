// SPDX-License-Identifier: Apache-2.0
// The key text of AesEncrypt and AesDecrypt as the fuzz targets pass it and as OpenSSL needs it.
#ifndef KORVEL_FUZZ_AES_KEY_TEXT_H
#define KORVEL_FUZZ_AES_KEY_TEXT_H

#include "fuzz_support.h"

namespace korvel_fuzz {

// The key text is zero-terminated and its block ends right after the terminator, so reading
// past it is an overrun. The fuzzer's bytes may hold zeros: the text then ends at the first.
struct AesKeyText {
  explicit AesKeyText(const std::string& text) : block(text.size() + 1, 0) {
    std::memcpy(block.data(), text.data(), text.size());
    // The AES-128 key: the text's first 16 characters, zero bytes after a shorter one.
    const size_t n = std::min<size_t>(strnlen(block.chars(), text.size()), 16);
    std::memcpy(raw, block.data(), n);
  }
  Block block;
  unsigned char raw[16] = {};
};

}  // namespace korvel_fuzz

#endif
