// SPDX-License-Identifier: Apache-2.0
// korvelsec hmac-sha256 and hmac verify: the MAC of an input, and its check.
#include <KorvelSecurity.h>

#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "input.h"
#include "input_name.h"
#include "options.h"
#include "secret.h"
#include "stream_input.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kSha256HexChars;

struct HmacOptions {
  explicit HmacOptions(CLI::App& command) : key(command, "key", "TEXT", "MAC key text") {}
  SecretOption key;
  std::string input;
  std::string output;
  std::string mac;  // hmac verify: the MAC to check
};

// The key's copies are wiped (the stream wipes its own). other_reader as SecretOption::value
// takes it.
KorvelSecurity::DigestStream mac_stream(const HmacOptions& options,
                                        const std::string& other_reader) {
  const LibraryString key(options.key.value(other_reader).view());
  return KorvelSecurity::DigestStream::HmacSHA256(key.get());
}

// The MAC streams like the digests: any size in the same small memory.
void feed(KorvelSecurity::DigestStream& stream, const std::string& input) {
  stream_input(input,
               [&stream](std::string_view piece) { stream.Update(piece.data(), piece.size()); });
}

void hmac(const HmacOptions& options) {
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  KorvelSecurity::DigestStream stream = mac_stream(options, io.input_reader());
  io.open();
  feed(stream, options.input);
  const std::string mac = stream.Final();
  if (mac.empty()) fail_operation("the MAC could not be computed");
  io.write_line(mac);
}

// Status 0 when the input's MAC is the one given, 1 when not, and 2 when it could not be
// checked (a usage error, a key or an input that cannot be read), as cmp says "differ" and
// "trouble": a script that takes 1 for a forgery must not see it for a missing file. The
// comparison takes the same time wherever the digits differ.
void hmac_verify(const HmacOptions& options) {
  const std::string& mac = options.mac;
  if (mac.size() != kSha256HexChars ||
      mac.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail_usage("--mac: expected the " + std::to_string(kSha256HexChars) +
               " hex digits of an HMAC-SHA256, got " + std::to_string(mac.size()) + " characters");
  bool matches = false;
  try {
    KorvelSecurity::DigestStream stream =
        mac_stream(options, InputName(options.input).standard ? "the input" : "");
    feed(stream, options.input);
    matches = stream.Verify(mac);
  } catch (const Failure& failure) {
    throw Failure(kCannotCheck, failure.what());
  }
  if (!matches) fail_operation(input_label(options.input) + ": the MAC does not match");
}

}  // namespace

void add_hmac_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "hmac-sha256", "HMAC-SHA256 (RFC 2104) of the input under a key, " +
                         std::to_string(kSha256HexChars) + " lower-case hex digits");
  auto options = std::make_shared<HmacOptions>(*command);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  command->callback([options] { hmac(*options); });

  CLI::App* group = app.add_subcommand("hmac", "Checks of HMAC-SHA256 MACs");
  require_subcommand(*group);
  CLI::App* verify = group->add_subcommand(
      "verify",
      "Exit 0 when --mac is the input's HMAC-SHA256 under the key (either case), 1 when it is "
      "not, 2 when it cannot be checked (a usage error, a key or input that cannot be read); "
      "compared in constant time");
  auto verify_options = std::make_shared<HmacOptions>(*verify);
  verify
      ->add_option("--mac", verify_options->mac,
                   "The MAC to check, " + std::to_string(kSha256HexChars) + " hex digits")
      ->type_name(std::to_string(kSha256HexChars) + "HEX")
      ->required();
  add_input_argument(*verify, verify_options->input);
  verify->callback([verify_options] { hmac_verify(*verify_options); });
}

}  // namespace korvelsec
