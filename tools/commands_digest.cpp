// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>

#include <memory>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "input.h"
#include "options.h"
#include "output.h"
#include "secret.h"

namespace korvelsec {

namespace {

// The byte functions get the file mapped; SHA-256 takes a std::string, read once into one
// of the file's size and moved in.
// The library's MD5 and SHA-1 digits are upper-case (stored data relies on that); the lines
// are the *sum tools' own, lower-case, so that diff and -c compare them as they are.
std::string lower_case(std::string digits) {
  for (char& c : digits)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return digits;
}

std::string md5_of(const std::string& path) {
  const InputBytes data(path);
  return lower_case(KorvelSecurity::Md5Digest(data.data(), data.count()));
}

std::string sha1_of(const std::string& path) {
  const InputBytes data(path);
  return lower_case(KorvelSecurity::Sha1Digest(data.data(), data.count()));
}

std::string sha256_of(const std::string& path) {
  return KorvelSecurity::Sha256Encrypt(read_input_string(path));
}

struct Algorithm {
  const char* name;
  const char* about;
  std::string (*digest)(const std::string& path);
};

const Algorithm kAlgorithms[] = {
    {"md5", "MD5 (RFC 1321), 32 lower-case hex digits; at most 2 GiB - 1 bytes a file", md5_of},
    {"sha1", "SHA-1 (FIPS 180-4), 40 lower-case hex digits; at most 2 GiB - 1 bytes a file",
     sha1_of},
    {"sha256", "SHA-256 (FIPS 180-4), 64 lower-case hex digits; each file is held in memory whole",
     sha256_of},
};

struct DigestOptions {
  std::vector<std::string> inputs;
  std::string output;
};

// As the *sum tools write a name: one with a backslash, line feed or carriage return gets
// them as \\, \n and \r, and its line a leading backslash, so that every line reads back.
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
      continue;
    }
    escaped = true;
  }
  return text;
}

std::string digest_line(const Algorithm& algorithm, const std::string& path) {
  const std::string digest = algorithm.digest(path);
  if (digest.empty()) fail_operation(input_label(path) + ": the digest could not be computed");
  bool escaped = false;
  const std::string name = escaped_name(is_standard_input(path) ? "-" : path, escaped);
  return (escaped ? "\\" : "") + digest + "  " + name + "\n";
}

// Like the *sum tools, an unreadable file does not stop the others; the lines of the readable
// ones still reach standard output, but an output file is written only when all were read.
void digest_files(const Algorithm& algorithm, const DigestOptions& options) {
  const std::vector<std::string> inputs =
      options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
  std::string lines;
  std::string errors;
  for (const std::string& path : inputs) {
    try {
      lines += digest_line(algorithm, path);
    } catch (const Failure& failure) {
      errors += (errors.empty() ? "" : "; ") + std::string(failure.what());
    }
  }
  if (errors.empty() || is_standard_stream(options.output))
    write_output(options.output, lines, Secrecy::kPublic);
  if (!errors.empty()) fail_operation(errors);
}

struct HmacOptions {
  explicit HmacOptions(CLI::App& command) : key(command, "key", "TEXT", "MAC key text") {}
  SecretOption key;
  std::string input;
  std::string output;
};

void hmac(const HmacOptions& options) {
  const LibraryString key(
      options.key.value(names_standard_input(options.input) ? "the input" : "").view());
  const std::string mac =
      KorvelSecurity::HmacSHA256Encrypt(read_input_string(options.input), key.get());
  if (mac.empty()) fail_operation("the MAC could not be computed");
  Output output(options.output, Secrecy::kPublic);
  output.refuse_input(options.input);
  output.write(mac + "\n");
  output.commit();
}

}  // namespace

void add_digest_command(CLI::App& app) {
  CLI::App* digest = app.add_subcommand(
      "digest", "Message digests, one line per file: the digest, two spaces, the file name");
  require_subcommand(*digest);
  digest->footer(
      "Names with a backslash or a line break are escaped as sha256sum does (a leading \\), so "
      "sha256sum -c and the other *sum tools read the lines back.");
  for (const Algorithm& algorithm : kAlgorithms) {
    auto options = std::make_shared<DigestOptions>();
    CLI::App* command = digest->add_subcommand(algorithm.name, algorithm.about);
    command->add_option("FILE", options->inputs, "Files to digest (standard input when none, or -)")
        ->type_name("");
    add_output_option(*command, options->output);
    command->callback([&algorithm, options] { digest_files(algorithm, *options); });
  }
}

void add_hmac_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "hmac-sha256",
      "HMAC-SHA256 (RFC 2104) of the input under a key, 64 lower-case hex digits; the input is "
      "held in memory whole");
  auto options = std::make_shared<HmacOptions>(*command);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  command->callback([options] { hmac(*options); });
}

}  // namespace korvelsec
