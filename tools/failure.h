// How a command tells main() that it failed, and with which exit status.
#ifndef KORVELSEC_FAILURE_H
#define KORVELSEC_FAILURE_H

#include <stdexcept>
#include <string>

namespace korvelsec {

// Exit statuses of the tool; documented in the top-level --help.
enum ExitStatus : int { kSuccess = 0, kOperationFailed = 1, kUsageError = 2 };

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

}  // namespace korvelsec

#endif
