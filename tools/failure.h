// SPDX-License-Identifier: Apache-2.0
// How a command tells main() that it failed, and with which exit status.
#ifndef KORVELSEC_FAILURE_H
#define KORVELSEC_FAILURE_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvelsec {

// Exit statuses of the tool; documented in the top-level --help.
enum ExitStatus : int { kSuccess = 0, kOperationFailed = 1, kUsageError = 2 };

// hmac verify's status when it cannot say whether the MAC matches (1 says it does not): a
// usage error's, as cmp and grep give "trouble" one status apart from "differ".
inline constexpr ExitStatus kCannotCheck = kUsageError;

// Thrown by commands; main() prints what() as the one-line message on stderr.
class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// The operation itself failed: wrong key, malformed input, unreadable or unwritable file.
[[noreturn]] inline void fail_operation(const std::string& message) {
  throw Failure(kOperationFailed, message);
}

// The command line asks for something the tool cannot do (a value that CLI11 cannot check).
[[noreturn]] inline void fail_usage(const std::string& message) {
  throw Failure(kUsageError, message);
}

// The command said what failed already, line by line (digest --check): exit 1, no more said.
[[noreturn]] inline void fail_reported() { throw Failure(kOperationFailed, ""); }

// A ciphertext of bytes bytes, which is no whole number of 16-byte blocks (or none at all).
[[noreturn]] void fail_block_count(std::size_t bytes);

// The text with its control characters escaped (a line break as \n, a tab as \t, others as
// \xHH, a backslash as \\), so that a file name in a message keeps it one line and sends
// the terminal nothing but text. The C1 controls are escaped too, byte by byte: U+0080 to
// U+009F (0xc2 0x80 to 0xc2 0x9f) and the bytes 0x80 to 0x9f outside a UTF-8 character;
// every other character and byte is kept.
std::string printable(std::string_view text);

}  // namespace korvelsec

#endif
