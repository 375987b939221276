// SPDX-License-Identifier: Apache-2.0
#include "checksum_line.h"

#include <utility>

namespace korvelsec {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// \\, \n and \r back to the characters; any other backslash makes the line malformed.
std::optional<std::string> unescaped(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the name has nothing to
    // escape and makes the line malformed.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        name += '\\';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return name;
}

std::optional<ChecksumLine> line_of(std::string_view digits, std::string_view name, bool escaped) {
  // Without the leading backslash on the line, backslashes in the name are literal and are kept as
  // they stand.
  if (!escaped) return ChecksumLine{std::string(digits), std::string(name)};
  std::optional<std::string> plain = unescaped(name);
  if (!plain) return std::nullopt;
  return ChecksumLine{std::string(digits), std::move(*plain)};
}

}  // namespace

ChecksumReader::ChecksumReader(std::string tag, std::size_t hex_chars)
    : tag_(std::move(tag)), hex_chars_(hex_chars) {}

bool ChecksumReader::is_digest(std::string_view digits) const {
  if (digits.size() != hex_chars_) return false;
  for (char c : digits)
    if (!is_hex_digit(c)) return false;
  return true;
}

// "(NAME) = HEX" after the tag: the name runs to the last ')', blanks may surround '='.
std::optional<ChecksumLine> ChecksumReader::parse_tagged(std::string_view rest,
                                                         bool escaped) const {
  // Hex digits contain no ')', so the last one must close the name: "f(1).txt) = HEX" gives
  // f(1).txt.
  const std::size_t close = rest.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t i = close + 1;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  if (i == rest.size() || rest[i] != '=') return std::nullopt;
  ++i;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  // The digest takes everything left, so even one trailing blank makes is_digest fail on the
  // length.
  const std::string_view digits = rest.substr(i);
  if (!is_digest(digits)) return std::nullopt;
  return line_of(digits, rest.substr(0, close), escaped);
}

// form_ carries over between calls, so one reader serves one list, with its lines given in order.
std::optional<ChecksumLine> ChecksumReader::parse(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  const bool escaped = i < line.size() && line[i] == '\\';
  if (escaped) ++i;
  std::string_view rest = line.substr(i);
  // Once the tag matches, the line is either tagged or malformed; it is not retried as a digest
  // line.
  if (rest.substr(0, tag_.size()) == tag_) {
    rest.remove_prefix(tag_.size());
    // One space before '(' is optional, so "SHA256 (a)" and "SHA256(a)" both pass, but two spaces
    // do not.
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '(') return std::nullopt;
    return parse_tagged(rest.substr(1), escaped);
  }
  // The digest, one blank, and at least one character more.
  if (rest.size() < hex_chars_ + 2 || !is_blank(rest[hex_chars_])) return std::nullopt;
  const std::string_view digits = rest.substr(0, hex_chars_);
  if (!is_digest(digits)) return std::nullopt;
  // For 64 digits the line has at least 66 characters, so dropping 65 leaves one or more for
  // front().
  rest.remove_prefix(hex_chars_ + 1);
  // A lone character is the name itself, even ' ' or '*', since a marker would leave no name. In a
  // list already reversed, a leading marker stays in the name: "HEX  a" names " a".
  if (rest.size() == 1 || (rest.front() != ' ' && rest.front() != '*')) {
    if (form_ == Form::kStandard) return std::nullopt;
    form_ = Form::kReversed;
  } else if (form_ != Form::kReversed) {
    form_ = Form::kStandard;
    rest.remove_prefix(1);
  }
  return line_of(digits, rest, escaped);
}

std::string escaped_name(const std::string& name, bool& escaped) {
  std::string text;
  escaped = false;
  for (char c : name) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text += c;
      // Ordinary characters skip the flag below, so escaped is set only when something was
      // replaced.
      continue;
    }
    escaped = true;
  }
  return text;
}

std::string result_name(const std::string& name) {
  // Only a line feed triggers escaping here; a name such as a\b, without one, comes back
  // unchanged.
  if (name.find('\n') == std::string::npos) return name;
  bool escaped = false;
  // The line feed found above guarantees an escape, so the backslash is added without looking at
  // the flag.
  return "\\" + escaped_name(name, escaped);
}

}  // namespace korvelsec
