// Base64Decode on arbitrary text. Properties:
//  - it returns 0 and reports -1 or a count of at most 3 * (len / 4) bytes, written into a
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
using korvel_fuzz::Bytes;

namespace {

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IgnoredAtEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-'; }

std::string Trimmed(std::string t) {
  size_t lead = 0;
  while (lead < t.size() && (t[lead] == ' ' || t[lead] == '\t')) ++lead;
  t.erase(0, lead);
  while (t.size() > 3 && IgnoredAtEnd(t.back())) t.pop_back();
  return t;
}

size_t Padding(const std::string& t) {
  size_t pad = 0;
  while (pad < t.size() && t[t.size() - 1 - pad] == '=') ++pad;
  return pad;
}

bool WellFormed(const std::string& t) {
  if (t.size() % 4 != 0 || Padding(t) > 2) return false;
  for (size_t i = 0; i < t.size() - Padding(t); ++i)
    if (DigitValue(t[i]) < 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  const size_t room = 3 * (size / 4);
  Block out(room, 0xA5);
  int outLen = 0x5EED;
  FUZZ_CHECK(KorvelSecurity::Base64Decode(data, static_cast<int>(size), out.data(), &outLen) == 0);

  const std::string text = Trimmed(std::string(reinterpret_cast<const char*>(data), size));
  if (!WellFormed(text)) {
    FUZZ_CHECK(outLen == -1);
    return 0;
  }
  const size_t pad = Padding(text);
  FUZZ_CHECK(outLen >= 0 && static_cast<size_t>(outLen) <= room);
  FUZZ_CHECK(static_cast<size_t>(outLen) == 3 * (text.size() / 4) - pad);

  const std::string again = KorvelSecurity::Base64Encode(out.data(), outLen);
  FUZZ_CHECK(again.size() == text.size());
  if (again != text) {
    // Only the last digit before the padding may differ, and only in the bits it does not
    // carry: 4 of them before "==", 2 before "=". The re-encoding has them clear.
    FUZZ_CHECK(pad > 0);
    const size_t last = text.size() - pad - 1;
    const int unused = pad == 2 ? 0xF : 0x3;
    FUZZ_CHECK(again.compare(0, last, text, 0, last) == 0);
    FUZZ_CHECK(again.compare(last + 1, pad, text, last + 1, pad) == 0);
    FUZZ_CHECK((DigitValue(text[last]) & ~unused) == DigitValue(again[last]));
    FUZZ_CHECK((DigitValue(again[last]) & unused) == 0);

    Block same(3 * (again.size() / 4), 0x5A);
    int sameLen = -7;
    FUZZ_CHECK(KorvelSecurity::Base64Decode(Bytes(again), static_cast<int>(again.size()),
                                            same.data(), &sameLen) == 0);
    FUZZ_CHECK(sameLen == outLen);
    FUZZ_CHECK(std::memcmp(same.data(), out.data(), static_cast<size_t>(outLen)) == 0);
  }
  return 0;
}
