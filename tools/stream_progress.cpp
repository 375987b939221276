// SPDX-License-Identifier: Apache-2.0
#include "stream_progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "failure.h"

namespace korvelsec {

namespace {

// Below this an input goes by faster than a line would be worth reading.
constexpr std::uint64_t kLargeBytes = std::uint64_t{256} << 20;
constexpr auto kEvery = std::chrono::milliseconds(250);

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// A message on a terminal: a failure to write it is no failure of the command.
void put(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

StreamProgress::StreamProgress(const std::string& command, std::optional<std::uint64_t> total)
    : command_(command),
      total_(total),
      terminal_(::isatty(STDERR_FILENO) == 1 && (!total || *total >= kLargeBytes)) {}

StreamProgress::~StreamProgress() {
  if (shown_) put("\r\033[K");
}

void StreamProgress::advance(std::uint64_t bytes) {
  done_ += bytes;
  // A large input is shown from its first piece; one that flows, once it proved large.
  if (!terminal_ || (done_ < kLargeBytes && !total_)) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kEvery;
  show();
}

void StreamProgress::show() {
  std::string line = "\r" + printable(command_) + ": " + mebibytes(done_);
  if (total_ && *total_ > 0)
    line += " of " + mebibytes(*total_) + " (" + std::to_string(done_ * 100 / *total_) + "%)";
  put(line + "\033[K");
  shown_ = true;
}

}  // namespace korvelsec
