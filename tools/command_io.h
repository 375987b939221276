// SPDX-License-Identifier: Apache-2.0
// What one command reads and writes, settled once its command line is parsed.
#ifndef KORVELSEC_COMMAND_IO_H
#define KORVELSEC_COMMAND_IO_H

#include <optional>
#include <string>
#include <string_view>

#include "input_name.h"
#include "output.h"

namespace korvelsec {

// A command's input name and its result: made as the command starts, it asks once whether
// the input is standard input and writes the result, secret or public, raw or as hex text,
// to the output (-o FILE, or standard output). The output is opened by open() or the first
// write, and refused there when it is the input file itself; nothing replaces a file before
// commit().
class CommandIo {
 public:
  // input: the FILE argument ("-" for standard input; "" fails, see InputName); output: -o's
  // FILE ("" or "-" for standard output). as_hex: whether --hex was given, nothing for a
  // command without it.
  CommandIo(const std::string& input, const std::string& output, Secrecy secrecy,
            std::optional<bool> as_hex = std::nullopt);
  // A command that reads no input.
  CommandIo(const std::string& output, Secrecy secrecy, std::optional<bool> as_hex = std::nullopt);

  const InputName& input() const { return *input_; }
  // What SecretOption::value must not share standard input with: "the input", or "" when
  // the input is a file (or there is none).
  std::string input_reader() const { return input_ && input_->standard ? "the input" : ""; }

  // Fails (status 1) when raw bytes would go to a terminal, as gzip refuses compressed data:
  // they would garble it, and a forgotten -o is the likelier cause. -o - and --hex write
  // them all the same. what names the result ("box", "ciphertext").
  void refuse_terminal(const std::string& what) const;

  // Opens the output: before streaming, so that a refused output reads nothing.
  void open();
  // Opens the output; true when it is a regular file written in place (Output says when),
  // which a result that may reach it only whole must not be streamed into.
  bool rewrites_in_place();
  // A piece of the result: as given, or as hex digits with --hex.
  void write(std::string_view data);
  // The result complete (a line break ends its hex text): the output file takes its place.
  void commit();
  // A result in one piece, written and committed.
  void write_result(std::string_view result);
  // A result of one line of text (a code, a MAC), for a command without --hex: the text and
  // a line break, committed.
  void write_line(std::string_view text);

 private:
  void put(std::string_view data);  // on the open output, as write() says
  void finish();                    // the hex text's line break, then the commit

  std::optional<InputName> input_;
  std::string output_name_;
  Secrecy secrecy_;
  std::optional<bool> as_hex_;
  std::optional<Output> output_;
};

}  // namespace korvelsec

#endif
