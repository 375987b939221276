// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>

#include <memory>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "input.h"
#include "options.h"
#include "output.h"
#include "stream_input.h"

namespace korvelsec {

namespace {

// Every file streams through a DigestStream, so any size is digested in the same small
// memory.
std::string stream_digest(KorvelSecurity::DigestStream stream, const std::string& path) {
  stream_input(path,
               [&stream](std::string_view piece) { stream.Update(piece.data(), piece.size()); });
  return stream.Final();
}

// The library's MD5 and SHA-1 digits are upper-case (stored data relies on that); the lines
// are the *sum tools' own, lower-case, so that diff and -c compare them as they are.
std::string lower_case(std::string digits) {
  for (char& c : digits)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return digits;
}

std::string md5_of(const std::string& path) {
  return lower_case(stream_digest(KorvelSecurity::DigestStream::Md5(), path));
}

std::string sha1_of(const std::string& path) {
  return lower_case(stream_digest(KorvelSecurity::DigestStream::Sha1(), path));
}

std::string sha256_of(const std::string& path) {
  return stream_digest(KorvelSecurity::DigestStream::Sha256(), path);
}

struct Algorithm {
  const char* name;
  const char* about;
  std::size_t hex_chars;
  std::string (*digest)(const std::string& path);
};

const Algorithm kAlgorithms[] = {
    {"md5", "MD5 (RFC 1321)", KorvelSecurity::kMd5HexChars, md5_of},
    {"sha1", "SHA-1 (FIPS 180-4)", KorvelSecurity::kSha1HexChars, sha1_of},
    {"sha256", "SHA-256 (FIPS 180-4)", KorvelSecurity::kSha256HexChars, sha256_of},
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
    CLI::App* command = digest->add_subcommand(
        algorithm.name, std::string(algorithm.about) + ", " + std::to_string(algorithm.hex_chars) +
                            " lower-case hex digits");
    command->add_option("FILE", options->inputs, "Files to digest (standard input when none, or -)")
        ->type_name("");
    add_output_option(*command, options->output);
    command->callback([&algorithm, options] { digest_files(algorithm, *options); });
  }
}

}  // namespace korvelsec
