// SPDX-License-Identifier: Apache-2.0
#include "shell_quote.h"

#include <cstdio>
#include <cstring>

namespace korvelsec {

namespace {

// # and ~ are not listed, because whether they need quoting depends on their position, which
// shell_quoted() checks.
bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./]_{}@", c) != nullptr;
}

bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// Inside $'...': the C escapes a shell knows by letter, octal for the rest.
std::string escape(char c) {
  static_assert(sizeof(char) == 1);
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default: {
      char octal[5];
      // The cast keeps a byte above 0x7F from being printed as a negative int with far more
      // digits: 0x1B gives \033 and 0xFF gives \377, which with the terminator just fills the
      // buffer.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      return octal;
    }
  }
}

}  // namespace

std::string shell_quoted(std::string_view name) {
  bool plain = !name.empty();
  bool has_quote = false;
  bool double_quotable = true;  // nothing but blanks, a leading # or ~ and ' need quoting
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (is_plain(c) || ((c == '#' || c == '~') && i > 0)) continue;
    plain = false;
    if (c == '\'') {
      has_quote = true;
    } else if (c != ' ' && c != '#' && c != '~') {
      // Characters such as $ and the backquote keep their meaning inside double quotes, so one of
      // them, or an unprintable byte, rules that form out.
      double_quotable = false;
    }
  }
  if (plain) return std::string(name);
  if (has_quote && double_quotable) return "\"" + std::string(name) + "\"";

  std::string text = "'";
  bool quoted = true;     // inside '...'
  bool escaping = false;  // inside $'...'
  for (char c : name) {
    // Neighbouring unprintable bytes share one $'...', which the next printable character closes
    // before it reopens '...'.
    if (!is_printable(c)) {
      if (quoted) text += "'";
      if (!escaping) text += "$'";
      text += escape(c);
      quoted = false;
      escaping = true;
      continue;
    }
    if (escaping) text += "'";
    escaping = false;
    if (!quoted) text += "'";
    quoted = true;
    // Nothing can be escaped inside '...', so the quoting closes, an escaped quote follows and it
    // opens again: a'$ becomes 'a'\''$'.
    text += c == '\'' ? "'\\''" : std::string(1, c);
  }
  // Closes whichever form is open; an empty name comes out as ''.
  text += "'";
  return text;
}

}  // namespace korvelsec
