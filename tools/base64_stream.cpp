// SPDX-License-Identifier: Apache-2.0
#include "base64_stream.h"

#include <KorvelSecurity.h>

#include <array>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "failure.h"

namespace korvelsec {

namespace {

// Bytes encoded, or characters decoded, by one library call: whole 3-byte and 4-character
// groups, large enough that the calls cost nothing next to the work, small enough to stay
// in the cache between reading, coding and writing.
constexpr std::size_t kBytesPerCall = 3 << 14;  // 48 KiB
constexpr std::size_t kTextPerCall = 4 << 14;   // 64 KiB of text

enum CharClass : unsigned char { kAlphabet, kPad, kBreak, kBlank, kDash, kOther };

constexpr std::array<unsigned char, 256> char_classes() {
  std::array<unsigned char, 256> classes{};
  for (auto& c : classes) c = kOther;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kAlphabet;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kAlphabet;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kAlphabet;
  classes['+'] = classes['/'] = kAlphabet;
  classes['='] = kPad;
  classes['\n'] = classes['\r'] = kBreak;
  classes[' '] = classes['\t'] = kBlank;
  classes['-'] = kDash;
  return classes;
}

constexpr std::array<unsigned char, 256> kClasses = char_classes();

unsigned char class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The characters the decoder must see itself: line breaks, blanks, '-' and '='.
bool is_special(char c) {
  const unsigned char k = class_of(c);
  return k != kAlphabet && k != kOther;
}

// The first special character in [p, end), or end; sixteen at a time where SSE2 is at hand.
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n'), carriage_return = _mm_set1_epi8('\r');
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  const __m128i dash = _mm_set1_epi8('-'), pad = _mm_set1_epi8('=');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, line_feed), _mm_cmpeq_epi8(v, carriage_return)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab))),
        _mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, pad)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !is_special(*p)) ++p;
  return p;
}

std::string shown(char c) {
  if (c == ' ') return "a space";
  if (c == '\t') return "a tab";
  if (c > ' ' && c < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(c));
  return std::string("the byte ") + hex;
}

}  // namespace

Base64Encoder::Base64Encoder(std::size_t wrap, Sink sink) : wrap_(wrap), sink_(std::move(sink)) {}

void Base64Encoder::feed(std::string_view bytes) {
  while (!carry_.empty() && carry_.size() < 3 && !bytes.empty()) {
    carry_ += bytes.front();
    bytes.remove_prefix(1);
  }
  if (carry_.size() == 3) {
    encode(carry_.view());
    carry_.clear();
  }
  while (bytes.size() >= 3) {
    const std::size_t take = std::min(bytes.size() - bytes.size() % 3, kBytesPerCall);
    encode(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  carry_.append(bytes.data(), bytes.size());
}

void Base64Encoder::finish() {
  if (!carry_.empty()) encode(carry_.view());
  carry_.clear();
  sink_("\n");
}

void Base64Encoder::encode(std::string_view bytes) {
  const LibraryString text(KorvelSecurity::Base64Encode(
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
  if (text.get().empty()) fail_operation("Base64 encoding failed");
  emit(text.get());
}

void Base64Encoder::emit(std::string_view text) {
  if (wrap_ == 0) {
    sink_(text);
    return;
  }
  lines_.clear();
  while (!text.empty()) {
    if (column_ == wrap_) {
      lines_ += '\n';
      column_ = 0;
    }
    const std::size_t take = std::min(text.size(), wrap_ - column_);
    lines_.append(text.data(), take);
    column_ += take;
    text.remove_prefix(take);
  }
  sink_(lines_);
}

Base64Decoder::Base64Decoder(Sink sink) : sink_(std::move(sink)) {
  body_.reserve(kTextPerCall + (1 << 16));
}

void Base64Decoder::fail(const std::string& what) const { throw Base64Error{what}; }

void Base64Decoder::fail_at(std::size_t line, char c) const {
  fail("line " + std::to_string(line) + ": " + shown(c) + " is not a Base64 character");
}

void Base64Decoder::feed(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // The common case: a run of characters that change nothing here, taken unchecked; the
    // library rejects whatever in it is outside the alphabet (see decode_groups).
    const char* run = find_special(p, end);
    if (run > p) {
      if (blanks_ > 0) fail_at(blank_line_, blank_);
      if (padding_ > 0) fail("line " + std::to_string(line_) + ": '=' before the end of the text");
      leading_ = false;
      body_.append(p, static_cast<std::size_t>(run - p));
      body_count_ += static_cast<std::size_t>(run - p);
      p = run;
      if (body_.size() >= kTextPerCall) decode_groups(false);
      continue;
    }
    const char c = *p++;
    switch (class_of(c)) {
      case kBreak:
        if (c == '\n') {
          ++line_;
          // Lines with no body character (blank ones) start where the next one does: one
          // entry for the run, so runs of blank lines cost no memory.
          if (!line_starts_.empty() && line_starts_.back().first == body_.size())
            line_starts_.back().second = line_;
          else
            line_starts_.emplace_back(body_.size(), line_);
        }
        break;
      case kBlank:
        if (leading_) break;
        [[fallthrough]];
      case kDash:
        leading_ = false;
        if (blanks_++ == 0) {
          blank_line_ = line_;
          blank_ = c;
        }
        break;
      default:  // kPad: the special characters are these four classes
        if (blanks_ > 0) fail_at(blank_line_, blank_);
        if (++padding_ > 2) fail("line " + std::to_string(line_) + ": more than two '='");
        leading_ = false;
        body_ += c;
        ++body_count_;
        break;
    }
  }
}

void Base64Decoder::finish() {
  // Trailing blanks go only while more than three characters remain, as the library trims.
  if (blanks_ > 0 && body_count_ < 3) fail_at(blank_line_, blank_);
  if (body_count_ % 4 != 0) {
    check_alphabet(body_.size());  // a stray character says more than the count
    fail(std::to_string(body_count_) +
         " Base64 characters, not a whole number of 4-character "
         "groups");
  }
  decode_groups(true);
}

// The body holds no line break, blank, '-' or '=' but its final '=', so the library trims
// nothing off a piece of it, and its checks are exactly the alphabet's.
void Base64Decoder::decode_groups(bool all) {
  const std::size_t length = all ? body_.size() : body_.size() - body_.size() % 4;
  if (length == 0) return;
  bytes_.resize(KorvelSecurity::Base64DecodeSize(static_cast<int>(length)));
  int decoded = -1;
  KorvelSecurity::Base64Decode(reinterpret_cast<const unsigned char*>(body_.data()),
                               static_cast<int>(length),
                               reinterpret_cast<unsigned char*>(bytes_.data()), &decoded);
  if (decoded < 0) {
    check_alphabet(length);
    fail("not Base64 text");
  }
  sink_(std::string_view(bytes_.data(), static_cast<std::size_t>(decoded)));
  body_.erase(0, length);
  // Lines that started in what was decoded: the last one is where the rest begins.
  std::size_t kept = 0;
  for (const auto& [offset, line] : line_starts_) {
    if (offset <= length)
      body_line_ = line;
    else
      line_starts_[kept++] = {offset - length, line};
  }
  line_starts_.resize(kept);
}

// Fails naming the first character of body_'s first length outside the alphabet, if any.
void Base64Decoder::check_alphabet(std::size_t length) const {
  for (std::size_t at = 0; at < length; ++at) {
    if (class_of(body_[at]) == kAlphabet || class_of(body_[at]) == kPad) continue;
    std::size_t line = body_line_;
    for (const auto& [offset, start_line] : line_starts_)
      if (offset <= at) line = start_line;
    fail_at(line, body_[at]);
  }
}

}  // namespace korvelsec
