// SPDX-License-Identifier: Apache-2.0
#include "command_io.h"

#include <unistd.h>

#include "failure.h"

namespace korvelsec {

// Carries one command's result to its output. Each public writing method calls open() first, which
// makes the Output once and keeps it for later calls; put() and finish() rely on that and don't
// check it. Streaming commands repeat write() and end with commit(), while write_result() does
// both in one call; write_line() goes round put() and finish(), so its text is never turned into
// hex.
CommandIo::CommandIo(const std::string& input, const std::string& output, Secrecy secrecy,
                     std::optional<bool> as_hex)
    : input_(std::in_place, input), output_name_(output), secrecy_(secrecy), as_hex_(as_hex) {}

CommandIo::CommandIo(const std::string& output, Secrecy secrecy)
    : output_name_(output), secrecy_(secrecy) {}

void CommandIo::refuse_terminal(const std::string& what) const {
  // "-o -" leaves a non-empty output name, so it passes here although it also means standard
  // output.
  if (as_hex_.value_or(false) || !output_name_.empty() || ::isatty(STDOUT_FILENO) != 1) return;
  fail_operation(what + " not written to a terminal: name a file with -o FILE, " +
                 (as_hex_ ? "ask for --hex, " : "") + "or force it with -o -");
}

void CommandIo::open() {
  if (output_) return;
  output_.emplace(output_name_, secrecy_);
  if (input_) output_->refuse_input(*input_);
}

bool CommandIo::rewrites_in_place() {
  open();
  return output_->rewrites_in_place();
}

void CommandIo::write(std::string_view data) {
  open();
  put(data);
}

void CommandIo::commit() {
  open();
  finish();
}

void CommandIo::write_result(std::string_view result) {
  open();
  put(result);
  finish();
}

void CommandIo::write_line(std::string_view text) {
  open();
  output_->write(text);
  output_->write("\n");
  output_->commit();
}

void CommandIo::put(std::string_view data) {
  if (as_hex_.value_or(false))
    output_->write_hex(data);
  else
    output_->write(data);
}

void CommandIo::finish() {
  if (as_hex_.value_or(false)) output_->write("\n");
  output_->commit();
}

}  // namespace korvelsec
