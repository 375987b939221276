// SPDX-License-Identifier: Apache-2.0
// Base64Encode then Base64Decode on arbitrary bytes. Properties:
//  - the text is 4 * ceil(len / 3) characters and equals OpenSSL's block encoding of the bytes;
//  - decoding it into a block of exactly Base64DecodeSize(text length) bytes gives the bytes back
//  with
//    their count;
//  - so does decoding it with ends the decoder ignores around it (leading spaces and tabs,
//    trailing CR, LF, spaces, tabs and '-').
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::bytes_of;

namespace {

void decodes_back(const std::string& text, const uint8_t* data, size_t size) {
  Block out(KorvelSecurity::Base64DecodeSize(static_cast<int>(text.size())), 0xA5);
  int out_len = -7;
  FUZZ_CHECK(KorvelSecurity::Base64Decode(bytes_of(text), static_cast<int>(text.size()), out.data(),
                                          &out_len) == 0);
  FUZZ_CHECK(out_len >= 0 && static_cast<size_t>(out_len) == size);
  FUZZ_CHECK(size == 0 || std::memcmp(out.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  const std::string text = KorvelSecurity::Base64Encode(data, static_cast<int>(size));
  FUZZ_CHECK(text.size() == 4 * ((size + 2) / 3));
  FUZZ_CHECK(text ==
             korvel_fuzz::openssl_base64(std::string(reinterpret_cast<const char*>(data), size)));
  decodes_back(text, data, size);

  if (!text.empty()) {
    static const char* const kLead[] = {"", " ", "\t", " \t  "};
    static const char* const kTrail[] = {"\n", "\r\n", " ", "\t-", "-----\r\n", "\n\n\n\n"};
    const unsigned pick = size > 0 ? data[0] : 0u;
    decodes_back(kLead[pick % 4] + text + kTrail[(pick / 4) % 6], data, size);
  }
  return 0;
}
