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

// Every file streams through a DigestStream, a window at a time (InputStream), so any size
// is digested in the same small memory.
void feed_input(KorvelSecurity::DigestStream& stream, const std::string& path) {
  InputStream input(path);
  for (std::string_view piece = input.next(); !piece.empty(); piece = input.next())
    stream.Update(piece.data(), piece.size());
}

std::string stream_digest(KorvelSecurity::DigestStream stream, const std::string& path) {
  feed_input(stream, path);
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
  std::string (*digest)(const std::string& path);
};

const Algorithm kAlgorithms[] = {
    {"md5", "MD5 (RFC 1321), 32 lower-case hex digits", md5_of},
    {"sha1", "SHA-1 (FIPS 180-4), 40 lower-case hex digits", sha1_of},
    {"sha256", "SHA-256 (FIPS 180-4), 64 lower-case hex digits", sha256_of},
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
  std::string mac;  // hmac verify: the MAC to check
};

// The MAC streams like the digests; the key's copies are wiped (the stream wipes its own).
KorvelSecurity::DigestStream mac_stream(const HmacOptions& options) {
  const LibraryString key(
      options.key.value(names_standard_input(options.input) ? "the input" : "").view());
  return KorvelSecurity::DigestStream::HmacSHA256(key.get());
}

void hmac(const HmacOptions& options) {
  KorvelSecurity::DigestStream stream = mac_stream(options);
  Output output(options.output, Secrecy::kPublic);
  output.refuse_input(options.input);
  feed_input(stream, options.input);
  const std::string mac = stream.Final();
  if (mac.empty()) fail_operation("the MAC could not be computed");
  output.write(mac + "\n");
  output.commit();
}

// Status 0 when the input's MAC is the one given, 1 when not; the comparison takes the
// same time wherever the digits differ.
void hmac_verify(const HmacOptions& options) {
  const std::string& mac = options.mac;
  if (mac.size() != 64 || mac.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail_usage("--mac: expected the 64 hex digits of an HMAC-SHA256, got " +
               std::to_string(mac.size()) + " characters");
  KorvelSecurity::DigestStream stream = mac_stream(options);
  feed_input(stream, options.input);
  if (!stream.Verify(mac))
    fail_operation(input_label(options.input) + ": the MAC does not match");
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
      "hmac-sha256", "HMAC-SHA256 (RFC 2104) of the input under a key, 64 lower-case hex digits");
  auto options = std::make_shared<HmacOptions>(*command);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  command->callback([options] { hmac(*options); });

  CLI::App* group = app.add_subcommand("hmac", "Checks of HMAC-SHA256 MACs");
  require_subcommand(*group);
  CLI::App* verify = group->add_subcommand(
      "verify",
      "Exit 0 when --mac is the input's HMAC-SHA256 under the key (either case), else 1; "
      "compared in constant time");
  auto verify_options = std::make_shared<HmacOptions>(*verify);
  verify->add_option("--mac", verify_options->mac, "The MAC to check, 64 hex digits")
      ->type_name("64HEX")
      ->required();
  add_input_argument(*verify, verify_options->input);
  verify->callback([verify_options] { hmac_verify(*verify_options); });
}

}  // namespace korvelsec
