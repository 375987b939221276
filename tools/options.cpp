// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <openssl/crypto.h>

#include <cstdlib>

#include "failure.h"
#include "hex_text.h"
#include "input.h"
#include "input_name.h"

namespace korvelsec {

namespace {

// Far above any key or key text (a hex key file is 65 bytes), far below what would let a
// wrong name (/dev/zero, a disk image) cost memory and time before it is refused.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Editors, `echo` and the tool's own text results end a file with a line break that is not
// part of the key or code before it.
void drop_final_line_break(SecretString& text) {
  // The order matters: "\n" goes first so that the "\r" of a CR LF pair becomes the last
  // character. "key\r\n" ends as "key", while "key\n\n" keeps one "\n".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

// Three words come out as "a, b or c", two as "a or b", one as itself, and an empty list as "".
std::string joined(const std::vector<std::string>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i)
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return list;
}

}  // namespace

SecretOption::SecretOption(CLI::App& command, const std::string& name, const std::string& type_name,
                           const std::string& what, const std::string& noun)
    : name_(name), noun_(noun.empty() ? what : noun) {
  const std::string flag = "--" + name;
  text_option_ = command.add_option(
      flag, text_,
      "The " + what + " (visible in process lists: prefer " + flag + "-file or " + flag + "-env)");
  text_option_->type_name(type_name);
  file_option_ = command.add_option(
      flag + "-file", file_,
      "Read the " + what + " from FILE of at most " + std::to_string(kMaxKeyFileBytes) +
          " bytes, - for standard input (one final line break is dropped)");
  file_option_->type_name("FILE")->check(file_name("standard input"));
  variable_option_ = command.add_option(
      flag + "-env", variable_,
      "Take the " + what + " from environment variable VAR (exported: export VAR)");
  variable_option_->type_name("VAR");
  // CLI11 records an exclusion on both options, so these three calls cover every pair and parsing
  // refuses a second source.
  text_option_->excludes(file_option_)->excludes(variable_option_);
  file_option_->excludes(variable_option_);
}

// The whole capacity is wiped, not just the current length, so bytes left by a longer earlier
// value go too.
SecretOption::~SecretOption() { OPENSSL_cleanse(text_.data(), text_.capacity()); }

bool SecretOption::reads_standard_input() const {
  // The first answer is kept, so ask only after parsing: before it no option has a count, and
  // false would stick.
  if (!reads_standard_input_) reads_standard_input_ = from_file() && InputName(file_).standard;
  return *reads_standard_input_;
}

std::string SecretOption::source() const {
  if (from_file()) return flag() + "-file " + file_;
  if (variable_option_->count() > 0) return flag() + "-env " + variable_;
  // For --NAME TEXT only the flag is returned, so the secret itself does not enter a message.
  return flag();
}

// The source is chosen by whether an option was given, not by whether its text is empty: --key ""
// is thus reported as empty, not as missing.
SecretString SecretOption::value(const std::string& other_reader) const {
  SecretString secret;
  if (text_option_->count() > 0) {
    secret.assign(text_.data(), text_.size());
  } else if (from_file()) {
    // Checked before the read, so that a conflict is reported without consuming standard input.
    if (reads_standard_input() && !other_reader.empty())
      fail_usage(source() + ": the " + noun_ + " and " + other_reader +
                 " cannot both come from standard input");
    secret = read_secret_input(
        file_, kMaxKeyFileBytes,
        flag() + "-file reads at most " + std::to_string(kMaxKeyFileBytes) + " bytes");
    drop_final_line_break(secret);
  } else if (variable_option_->count() > 0) {
    const char* value = std::getenv(variable_.c_str());
    if (value == nullptr)
      fail_usage(source() + ": environment variable " + variable_ +
                 " is not set (a shell variable must be exported to reach the tool)");
    secret = value;
  } else {
    fail_usage(flag() + ", " + flag() + "-file or " + flag() + "-env is required");
  }
  // Tested after the line break was dropped, so a file holding just "\n" counts as empty.
  if (secret.empty()) {
    if (from_file())
      fail_usage(source() + ": " + input_label(file_) + " holds no " + noun_ + " (it is empty)");
    if (variable_option_->count() > 0)
      fail_usage(source() + ": environment variable " + variable_ + " is empty");
    fail_usage(source() + ": the " + noun_ + " is empty");
  }
  return secret;
}

SecretString SecretOption::hex_bytes(std::size_t bytes, const std::string& other_reader) const {
  const SecretString text = value(other_reader);
  // The hint about raw bytes is added only for a file, the one source where xxd -p would help.
  return hex_value(text.view(), bytes, source(),
                   from_file() ? "; a raw " + std::to_string(bytes) + "-byte " + noun_ +
                                     " file? write it as hex with xxd -p"
                               : "");
}

std::string subcommand_list(const CLI::App& group) {
  std::vector<std::string> names;
  // The filter that accepts everything makes CLI11 return the registered subcommands; without one
  // it returns those the command line chose.
  for (const CLI::App* command : group.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return joined(names);
}

void require_subcommand(CLI::App& group) {
  // The list is built when the callback runs, so commands added after this call are named too, as
  // main() needs. The group is held by reference and must outlive its parsing.
  group.callback([&group] {
    if (group.get_subcommands().empty())
      fail_usage("expected a subcommand: " + subcommand_list(group));
  });
}

CLI::Validator whole_number_in(long long low, long long high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        // At most 18 characters, sign included, keeps std::stoll from overflowing:
        // 999999999999999999 still fits a long long. A leading "-" is skipped, so "-5" passes
        // while "-", "+5" and "5x" do not.
        const bool digits =
            !text.empty() && text.size() <= 18 &&
            text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
            text != "-";
        if (digits) {
          const long long value = std::stoll(text);
          // An empty string tells CLI11 that the value is accepted; other text is the error
          // message.
          if (value >= low && value <= high) return std::string();
        }
        return "expected a whole number from " + range + ", got '" + text + "'";
      },
      "INT in " + range);
}

CLI::Validator one_of(const std::vector<std::string>& words) {
  const std::string list = joined(words);
  // Words and list are captured by copy, since the validator outlives this call.
  return CLI::Validator(
      [words, list](std::string& text) -> std::string {
        for (const std::string& word : words)
          if (text == word) return std::string();
        return "expected " + list + ", got '" + text + "'";
      },
      list);
}

CLI::Validator file_name(const std::string& dash_names) {
  return CLI::Validator(
      [dash_names](std::string& name) -> std::string {
        return name.empty() ? "the file name is empty (- names " + dash_names + ")" : "";
      },
      "");
}

void add_input_argument(CLI::App& command, std::string& path) {
  // CLI11 leaves path alone when the argument is absent, so the default is set here.
  path = "-";
  command.add_option("FILE", path, "Input file (standard input when absent or -)")->type_name("");
}

void add_output_option(CLI::App& command, std::string& path) {
  command
      .add_option("-o,--output", path,
                  "Write the result to FILE (standard output by default, or -), replacing it "
                  "whole through a new file; not through a symbolic link")
      ->type_name("FILE")
      ->check(file_name("standard output"));
}

void add_hex_flag(CLI::App& command, bool& as_hex) {
  command.add_flag("--hex", as_hex, "Write the binary result as hex text");
}

}  // namespace korvelsec
