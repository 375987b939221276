// SPDX-License-Identifier: Apache-2.0
// Base64Decode on arbitrary text. Properties:
//  - it returns 0 and reports -1 or a count of at most Base64DecodeSize(len) bytes, written into a
//    block of exactly that size;
//  - it accepts exactly the well-formed texts: after the ends it ignores are trimmed (leading
//    spaces and tabs; trailing spaces, tabs, CR, LF and '-' while more than three characters
//    remain), a multiple of 4 characters of the alphabet, with '=' only as the last one or two;
//  - an accepted text gives 3 bytes per group less one per '='; re-encoding those bytes gives
//    the trimmed text back, except for set bits below the last digit's used ones
//    (non-canonical texts), and the re-encoding decodes to the same bytes.
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::bytes_of;

namespace {

int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool ignored_at_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-'; }

std::string trimmed(std::string t) {
  size_t lead = 0;
  while (lead < t.size() && (t[lead] == ' ' || t[lead] == '\t')) ++lead;
  t.erase(0, lead);
  while (t.size() > 3 && ignored_at_end(t.back())) t.pop_back();
  return t;
}

size_t Padding(const std::string& t) {
  size_t pad = 0;
  while (pad < t.size() && t[t.size() - 1 - pad] == '=') ++pad;
  return pad;
}

bool well_formed(const std::string& t) {
  if (t.size() % 4 != 0 || Padding(t) > 2) return false;
  for (size_t i = 0; i < t.size() - Padding(t); ++i)
    if (digit_value(t[i]) < 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  const size_t room = KorvelSecurity::Base64DecodeSize(static_cast<int>(size));
  Block out(room, 0xA5);
  int out_len = 0x5EED;
  FUZZ_CHECK(KorvelSecurity::Base64Decode(data, static_cast<int>(size), out.data(), &out_len) == 0);

  const std::string text = trimmed(std::string(reinterpret_cast<const char*>(data), size));
  if (!well_formed(text)) {
    FUZZ_CHECK(out_len == -1);
    return 0;
  }
  const size_t pad = Padding(text);
  FUZZ_CHECK(out_len >= 0 && static_cast<size_t>(out_len) <= room);
  FUZZ_CHECK(static_cast<size_t>(out_len) == 3 * (text.size() / 4) - pad);

  const std::string again = KorvelSecurity::Base64Encode(out.data(), out_len);
  FUZZ_CHECK(again.size() == text.size());
  if (again != text) {
    // Only the last digit before the padding may differ, and only in the bits it does not
    // carry: 4 of them before "==", 2 before "=". The re-encoding has them clear.
    FUZZ_CHECK(pad > 0);
    const size_t last = text.size() - pad - 1;
    const int unused = pad == 2 ? 0xF : 0x3;
    FUZZ_CHECK(again.compare(0, last, text, 0, last) == 0);
    FUZZ_CHECK(again.compare(last + 1, pad, text, last + 1, pad) == 0);
    FUZZ_CHECK((digit_value(text[last]) & ~unused) == digit_value(again[last]));
    FUZZ_CHECK((digit_value(again[last]) & unused) == 0);

    Block same(KorvelSecurity::Base64DecodeSize(static_cast<int>(again.size())), 0x5A);
    int same_len = -7;
    FUZZ_CHECK(KorvelSecurity::Base64Decode(bytes_of(again), static_cast<int>(again.size()),
                                            same.data(), &same_len) == 0);
    FUZZ_CHECK(same_len == out_len);
    FUZZ_CHECK(std::memcmp(same.data(), out.data(), static_cast<size_t>(out_len)) == 0);
  }
  return 0;
}
