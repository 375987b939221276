// SPDX-License-Identifier: Apache-2.0
// The lines of a checksum list as sha256sum, sha1sum and md5sum write and read them.
#ifndef KORVELSEC_CHECKSUM_LINE_H
#define KORVELSEC_CHECKSUM_LINE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvelsec {

struct ChecksumLine {
  std::string digits;  // as listed, either case
  std::string name;    // unescaped
};

// Reads the lines of one list, as GNU coreutils 9 does: "HEX  NAME" and "HEX *NAME" (the
// binary mode's mark, which changes nothing on this system), "HEX NAME" as BSD's -r writes
// it, "TAG (NAME) = HEX" with the algorithm's tag, each after optional blanks and, for an
// escaped name (\\, \n, \r), a backslash. The BSD "HEX NAME" form and the standard one are
// not mixed in one list: whichever its first such line takes, a line of the other is
// improperly formatted, so a name with leading blanks cannot be read as another file.
class ChecksumReader {
 public:
  // tag: "SHA256", "SHA1", "MD5"; hex_chars: the digest's length in hex digits.
  ChecksumReader(std::string tag, std::size_t hex_chars);

  // The line without its line break (and carriage return); nothing when improperly
  // formatted.
  std::optional<ChecksumLine> parse(std::string_view line);

 private:
  std::optional<ChecksumLine> parse_tagged(std::string_view rest, bool escaped) const;
  bool is_digest(std::string_view digits) const;

  std::string tag_;
  std::size_t hex_chars_;
  enum class Form { kUnknown, kStandard, kReversed } form_ = Form::kUnknown;
};

// As the *sum tools write a name: one with a backslash, line feed or carriage return gets
// them as \\, \n and \r (and escaped is set), for a line that starts with a backslash, so
// that every line reads back.
std::string escaped_name(const std::string& name, bool& escaped);

// What the *sum tools print for a name in their -c results: a name with a line break gets
// it, and backslashes and carriage returns, escaped after a leading backslash; any other
// name is printed as it is.
std::string result_name(const std::string& name);

}  // namespace korvelsec

#endif
