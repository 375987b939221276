// SPDX-License-Identifier: Apache-2.0
// Options that several commands share, so each reads and documents them the same way.
#ifndef KORVELSEC_OPTIONS_H
#define KORVELSEC_OPTIONS_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "secret.h"

namespace korvelsec {

// A secret given one of three ways: --NAME TEXT, --NAME-file FILE or --NAME-env VAR.
// Text on the command line shows up in process lists; the other two keep it out of them.
// CLI11 binds to the members, so a SecretOption must stay where it was constructed.
class SecretOption {
 public:
  // type_name is shown in --help ("TEXT", "64HEX"); what completes "The ..." and "Read the
  // ..." there ("key text"); noun names the secret in messages, what by default.
  SecretOption(CLI::App& command, const std::string& name, const std::string& type_name,
               const std::string& what, const std::string& noun = "");
  ~SecretOption();
  SecretOption(const SecretOption&) = delete;
  SecretOption& operator=(const SecretOption&) = delete;

  // The secret as given, a file's without one final line break. A usage error (status 2),
  // naming the source, when none of the three options was given, when the secret is empty,
  // or when it would come from standard input while other_reader (e.g. "the input") also
  // reads standard input; other_reader "" when nothing else does.
  SecretString value(const std::string& other_reader = "") const;
  // True when the secret comes from standard input (--NAME-file with a name of it, see
  // InputName); the name is looked at once.
  bool reads_standard_input() const;
  // True when the secret comes from a file (--NAME-file).
  bool from_file() const { return file_option_->count() > 0; }
  // The secret as hex text of exactly bytes bytes, as hex_value reads it, other_reader as
  // value() takes it; a usage error naming the source otherwise.
  SecretString hex_bytes(std::size_t bytes, const std::string& other_reader) const;
  // The option as the user typed it, with its argument, for messages: "--key-file key.txt".
  std::string source() const;
  // "--NAME", "--NAME-file FILE or --NAME-env VAR are required" names them all.
  std::string flag() const { return "--" + name_; }

 private:
  std::string name_;
  std::string noun_;
  std::string text_, file_, variable_;  // text_ is wiped when the option goes
  CLI::Option* text_option_;
  CLI::Option* file_option_;
  CLI::Option* variable_option_;
  mutable std::optional<bool> reads_standard_input_;
};

// Makes a command that only groups others (base64, aes128, digest, qr) need one of them,
// and names the valid ones when none or an unknown one is given.
void require_subcommand(CLI::App& group);

// "encrypt or decrypt", "base64, aes128, ... or help": the subcommands of a group.
std::string subcommand_list(const CLI::App& group);

// A value check whose message names the allowed range and what was given.
CLI::Validator whole_number_in(long long low, long long high);
// A value check against a list of words.
CLI::Validator one_of(const std::vector<std::string>& words);

// A file name that may not be empty: an unset variable in --key-file "$KEY_FILE" must not
// turn into standard input, or into no file at all. dash_names says what "-" stands for
// there ("standard input"). A failed check is a usage error.
CLI::Validator file_name(const std::string& dash_names);

// The optional FILE argument: the data to work on, standard input when absent or "-". path
// is "-" when absent; an empty name stays one, for the input to refuse (see InputName).
void add_input_argument(CLI::App& command, std::string& path);

// -o FILE: where the result goes, standard output by default; an empty FILE is a usage error
// (an unset variable in -o "$OUT" must not send the result to the terminal).
void add_output_option(CLI::App& command, std::string& path);

// --hex: a binary result as hex text instead of raw bytes.
void add_hex_flag(CLI::App& command, bool& as_hex);

}  // namespace korvelsec

#endif
