// SPDX-License-Identifier: Apache-2.0
// Base64 of inputs of any size, a piece at a time, through the library's one-shot functions.
#ifndef KORVELSEC_BASE64_STREAM_H
#define KORVELSEC_BASE64_STREAM_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "secret.h"

namespace korvelsec {

// Where the encoded text or the decoded bytes go, a piece at a time.
using Sink = std::function<void(std::string_view)>;

// Bytes to Base64 text in lines of wrap characters (0: one line). Each line but the last
// ends with a line break; finish() ends the last one, so the text ends with exactly one.
// The input may be a key, and its text is as good as the key: neither the bytes nor the
// text stay behind in freed memory.
class Base64Encoder {
 public:
  Base64Encoder(std::size_t wrap, Sink sink);
  void feed(std::string_view bytes);
  void finish();

 private:
  void encode(std::string_view bytes);  // one library call, its text emitted
  void emit(std::string_view text);

  std::size_t wrap_;
  Sink sink_;
  SecretString carry_;  // fewer than 3 bytes not yet encoded
  std::size_t column_ = 0;
  SecretString lines_;  // the wrapped text of one piece
};

// Thrown by Base64Decoder: what is wrong with the text, e.g. "line 3: '!' is not a Base64
// character".
struct Base64Error {
  std::string message;
};

// Base64 text, line breaks (CR and LF) anywhere, to bytes. Apart from the line breaks it
// accepts exactly what one Base64Decode of the whole text accepts, and gives the same bytes:
// leading spaces and tabs, and trailing spaces, tabs and '-', are ignored; '=' only as the
// last one or two characters. The library decodes whole 4-character groups of the body and
// checks its alphabet; the checks that span pieces (padding, ends, length) are made here.
class Base64Decoder {
 public:
  explicit Base64Decoder(Sink sink);
  void feed(std::string_view text);  // throws Base64Error
  void finish();                     // throws Base64Error

 private:
  void decode_groups(bool all);
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void fail_at(std::size_t line, char c) const;
  void check_alphabet(std::size_t length) const;

  Sink sink_;
  // Decoded bytes are often keys: neither the text nor the bytes stay behind in freed memory.
  SecretString body_;  // body characters not yet decoded
  // (offset in body_, line) of each line start, one per offset: at most one per body character
  std::vector<std::pair<std::size_t, std::size_t>> line_starts_;
  std::size_t body_line_ = 1;  // the line of body_'s first character
  SecretString bytes_;         // the decoder's output buffer
  bool leading_ = true;        // nothing but blanks so far
  std::size_t line_ = 1;
  std::size_t body_count_ = 0;  // body characters in all, '=' included
  std::size_t padding_ = 0;     // '=' so far
  std::size_t blanks_ = 0;      // blanks and '-' after the last body character
  std::size_t blank_line_ = 0;  // the line of the first of them
  char blank_ = ' ';            // that first one
};

}  // namespace korvelsec

#endif
