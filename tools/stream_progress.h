// SPDX-License-Identifier: Apache-2.0
// The line that tells how far a long stream command is, on standard error.
#ifndef KORVELSEC_STREAM_PROGRESS_H
#define KORVELSEC_STREAM_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvelsec {

// Shown only when standard error is a terminal and the input is large (known to be, or
// found to be as it flows), rewritten in place a few times a second, and cleared when the
// object goes, so that a failure's message or the shell's prompt takes a clean line.
class StreamProgress {
 public:
  // command names it ("korvelsec stream seal"); total: the input's size, when known.
  StreamProgress(const std::string& command, std::optional<std::uint64_t> total);
  ~StreamProgress();
  StreamProgress(const StreamProgress&) = delete;
  StreamProgress& operator=(const StreamProgress&) = delete;

  // bytes more of the input are done.
  void advance(std::uint64_t bytes);

 private:
  void show();

  std::string command_;
  std::optional<std::uint64_t> total_;
  bool terminal_;
  bool shown_ = false;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point next_{};  // the earliest time of the next line
};

}  // namespace korvelsec

#endif
