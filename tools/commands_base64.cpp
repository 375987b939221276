// SPDX-License-Identifier: Apache-2.0
#include <memory>

#include "base64_stream.h"
#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "options.h"
#include "stream_input.h"

namespace korvelsec {

namespace {

// Turns bytes into Base64 text and back, a piece at a time. The input is fed to a coder, whose
// callback hands each finished piece to a CommandIo. The output is opened before the first read,
// and the commit comes after the coder's finish(), so an error on the way leaves the result
// uncommitted.
struct Base64Options {
  std::string input;
  std::string output;
  std::size_t wrap = 0;
  bool as_hex = false;
};

// Base64 turns 3 bytes into 4 characters, so pieces need not end where a group does: 4 bytes make
// one group and leave a byte over. Only finish() tells the coder that no more will come, so it
// must follow the last feed().
template <typename Coder>
void stream_through(const std::string& input_name, Coder& coder) {
  stream_input(input_name, [&coder](std::string_view piece) { coder.feed(piece); });
  coder.finish();
}

void encode(const Base64Options& options) {
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  io.open();
  Base64Encoder encoder(options.wrap, [&io](std::string_view text) { io.write(text); });
  stream_through(options.input, encoder);
  io.commit();
}

// Decoded bytes are often keys: written as privately as the other secrets.
void decode(const Base64Options& options) {
  CommandIo io(options.input, options.output, Secrecy::kSecret, options.as_hex);
  io.open();
  Base64Decoder decoder([&io](std::string_view bytes) { io.write(bytes); });
  // The try covers finish() as well, so text that turns out wrong only at its end gets the same
  // message. Pieces decoded before the fault have already gone to io.write(); what is skipped is
  // the commit.
  try {
    stream_through(options.input, decoder);
  } catch (const Base64Error& error) {
    fail_operation("input is not Base64 text: " + error.message);
  }
  io.commit();
}

}  // namespace

void add_base64_command(CLI::App& app) {
  CLI::App* base64 = app.add_subcommand("base64", "Base64 text (RFC 4648, '=' padding)");
  require_subcommand(*base64);
  base64->footer("Both work a piece at a time: inputs of any size, in little memory.");

  // Each subcommand has an object of its own, though of one type: encode never reads as_hex, and
  // decode never reads wrap.
  auto encode_options = std::make_shared<Base64Options>();
  CLI::App* encode_command = base64->add_subcommand("encode", "Bytes to Base64 text");
  add_input_argument(*encode_command, encode_options->input);
  add_output_option(*encode_command, encode_options->output);
  encode_command
      ->add_option("--wrap", encode_options->wrap,
                   "Break the text into lines of COLS characters (0: one line)")
      ->type_name("COLS")
      ->capture_default_str()
      ->check(whole_number_in(0, 1000000000));
  encode_command->callback([encode_options] { encode(*encode_options); });

  auto decode_options = std::make_shared<Base64Options>();
  CLI::App* decode_command = base64->add_subcommand(
      "decode",
      "Base64 text to bytes: line breaks are ignored, as are blanks before the text and after "
      "it; an output file is readable by its owner alone");
  add_input_argument(*decode_command, decode_options->input);
  add_output_option(*decode_command, decode_options->output);
  add_hex_flag(*decode_command, decode_options->as_hex);
  decode_command->callback([decode_options] { decode(*decode_options); });
}

}  // namespace korvelsec
