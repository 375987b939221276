// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>
#include <unistd.h>

#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "input.h"
#include "options.h"
#include "output.h"
#include "qr_render.h"
#include "qr_symbol.h"
#include "token_text.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kQrCodeBytes;
using KorvelSecurity::kQrSaltChars;
using KorvelSecurity::kQrTokenChars;

// add_seal_command binds CLI11 to these fields by reference, so the object must stay at one
// address until parsing and the callback are over; it lives in a shared_ptr for that.
struct SealOptions {
  explicit SealOptions(CLI::App& command)
      : key(command, "key", "TEXT", "key text"),
        code(command, "code", "CODE", std::to_string(kQrCodeBytes) + "-byte code") {}
  SecretOption key;
  SecretOption code;
  std::string png_path;
  std::string svg_path;
  int module_size = 8;
  bool terminal = false;
  std::string colour = "auto";
};

// The token text arrives in one of three ways: in text, in salt with token, or, when those are
// unset, on standard input. token_text_of makes the choice.
struct OpenOptions {
  explicit OpenOptions(CLI::App& command) : key(command, "key", "TEXT", "key text") {}
  SecretOption key;
  std::string text;
  std::string salt;
  std::string token;
  std::string output;
  CLI::Option* salt_option = nullptr;  // --salt needs --token, so one tells for both
};

// Takes the key before the code, and tells the code's option when the key has already used
// standard input, since one stream cannot supply both. Fails unless the code has exactly
// kQrCodeBytes bytes.
TokenText sealed_text(const SealOptions& options) {
  const LibraryString key(options.key.value().view());
  const LibraryString code(
      options.code.value(options.key.reads_standard_input() ? "the key text" : "").view());
  // The size counts bytes, so a code with a multi-byte UTF-8 character reaches the limit with
  // fewer characters.
  if (code.get().size() != kQrCodeBytes)
    fail_usage(options.code.source() + ": must be exactly " + std::to_string(kQrCodeBytes) +
               " bytes, got " + std::to_string(code.get().size()));
  TokenText sealed;
  // QRCodeEncrypt hands back the token and writes the salt through its last argument. Both must be
  // kept, as open_token needs the pair; an empty token means failure.
  sealed.token = KorvelSecurity::QRCodeEncrypt(key.get(), code.get(), sealed.salt);
  if (sealed.token.empty()) fail_operation("the code could not be sealed");
  return sealed;
}

// Only "auto" looks at standard output. The option's check admits no words but auto, always and
// never, so what remains here is "never".
bool wants_colour(const std::string& when) {
  if (when == "auto") return ::isatty(STDOUT_FILENO) == 1;
  return when == "always";
}

// Sealing and encoding come before the first write, so a failure in either leaves no image and
// prints nothing.
void seal_code(const SealOptions& options) {
  const TokenText sealed = sealed_text(options);
  const QrSymbol symbol = QrSymbol::encode(format_token_text(sealed));
  if (!options.png_path.empty())
    write_output(options.png_path, render_png(symbol, options.module_size), Secrecy::kPublic);
  if (!options.svg_path.empty())
    write_output(options.svg_path, render_svg(symbol, options.module_size), Secrecy::kPublic);

  std::string report = "salt: " + sealed.salt + "\ntoken: " + sealed.token + "\n";
  const bool to_file = !options.png_path.empty() || !options.svg_path.empty();
  // With --png alone the report is just the salt and token lines; --png with --terminal adds the
  // drawing, and so does giving no file at all.
  if (!to_file || options.terminal) report += render_terminal(symbol, wants_colour(options.colour));
  write_output("-", report, Secrecy::kPublic);
}

// A token text is 73 characters; a scanner's report of one (its prefix, several symbols)
// is longer but not by much. A larger input is not one, and need not be read to the end.
constexpr std::size_t kMaxTokenInputBytes = 4096;

// A scanner's output usually ends in a line break.
std::string_view without_trailing_space(std::string_view text) {
  // Drops a whole run of these characters, so a text ending in " \r\n" loses three. Tabs stay.
  // Only the view shrinks: the result still points into the caller's buffer.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  return text;
}

// Returns a salt and token from whichever source was used, or fails. The choice must agree with
// reads_token_from_standard_input, which open_code asks before this runs.
TokenText token_text_of(const OpenOptions& options) {
  if (options.salt_option->count() > 0) {
    // Each half is checked by itself so that the message can name the option at fault, which the
    // parser of the joined text below could not do.
    if (!is_salt(options.salt))
      fail_operation("--salt: expected " + std::to_string(kQrSaltChars) + " letters or digits");
    if (!is_token(options.token))
      fail_operation("--token: expected " + std::to_string(kQrTokenChars) + " hex digits");
    return TokenText{options.salt, options.token};
  }
  // Declared outside the branch because text becomes a view into it and is still read by
  // parse_token_text after the branch ends.
  SecretString input;  // wiped as every input is: what was piped in may hold more
  std::string_view text = options.text;
  // An empty argument counts as an absent one. Only piped input is capped in size and trimmed; an
  // argument is parsed exactly as given.
  if (text.empty()) {
    input = read_secret_input(
        "-", kMaxTokenInputBytes,
        "a token text is read from at most " + std::to_string(kMaxTokenInputBytes) + " bytes");
    text = without_trailing_space(input.view());
  }
  const auto parsed = parse_token_text(text);
  if (!parsed)
    fail_operation("not a token text: expected SALT:TOKEN, " + std::to_string(kQrSaltChars) +
                   " letters or digits, a colon and " + std::to_string(kQrTokenChars) +
                   " hex digits");
  return *parsed;
}

// The token text comes from standard input unless given as an argument or as --salt/--token.
bool reads_token_from_standard_input(const OpenOptions& options) {
  return options.salt_option->count() == 0 && options.text.empty();
}

// The key is read first, so its option has to be told beforehand whether the token text will need
// standard input. The output is set up only after the token has opened, so a wrong key does not
// touch an existing file.
void open_code(const OpenOptions& options) {
  const LibraryString key(
      options.key.value(reads_token_from_standard_input(options) ? "the token text" : "").view());
  const TokenText text = token_text_of(options);
  const auto code = open_token(key, text);
  if (!code) fail_operation("wrong key, salt or token");
  CommandIo(options.output, Secrecy::kSecret).write_line(code->view());
}

void add_seal_command(CLI::App& qr) {
  CLI::App* command = qr.add_subcommand(
      "seal", "Seal an " + std::to_string(kQrCodeBytes) +
                  "-character code into a token and draw its QR symbol (SALT:TOKEN)");
  // Parsing happens after this function returns. The callback's copy of the pointer keeps the
  // bound fields alive until then.
  auto options = std::make_shared<SealOptions>(*command);
  command->add_option("--png", options->png_path, "Write the QR symbol as a PNG image")
      ->type_name("FILE")
      ->check(file_name("standard output"));
  command->add_option("--svg", options->svg_path, "Write the QR symbol as an SVG image")
      ->type_name("FILE")
      ->check(file_name("standard output"));
  command->add_option("--size", options->module_size, "Pixels per module in PNG and SVG")
      ->type_name("N")
      ->capture_default_str()
      ->check(whole_number_in(1, 100));
  command->add_flag("--terminal", options->terminal,
                    "Draw the symbol on standard output even when writing --png or --svg");
  command
      ->add_option("--color", options->colour,
                   "Set black on white in the drawing: auto (when standard output is a "
                   "terminal), always, never")
      ->type_name("WHEN")
      ->capture_default_str()
      ->check(one_of({"auto", "always", "never"}));
  command->footer(
      "Prints the salt and the token, then draws the symbol on standard output "
      "unless --png or --svg is given.");
  command->callback([options] { seal_code(*options); });
}

void add_open_command(CLI::App& qr) {
  CLI::App* command =
      qr.add_subcommand("open", "Open a token sealed by 'qr seal' and print its " +
                                    std::to_string(kQrCodeBytes) + "-character code");
  auto options = std::make_shared<OpenOptions>(*command);
  CLI::Option* text =
      command->add_option("SALT:TOKEN", options->text,
                          "What the QR symbol holds (read from standard input when absent)");
  text->type_name("");
  CLI::Option* salt = command->add_option("--salt", options->salt, "The salt, with --token");
  salt->type_name("SALT");
  CLI::Option* token = command->add_option("--token", options->token, "The token, with --salt");
  token->type_name("TOKEN");
  // Kept so that token_text_of can ask after parsing whether --salt was given, which differs from
  // its value being empty.
  options->salt_option = salt;
  // Each option needs the other and excludes the argument, so a parsed command line holds the
  // pair, the argument or neither. This is why testing --salt alone is enough elsewhere.
  salt->needs(token)->excludes(text);
  token->needs(salt)->excludes(text);
  add_output_option(*command, options->output);
  command->callback([options] { open_code(*options); });
}

}  // namespace

void add_qr_command(CLI::App& app) {
  CLI::App* qr = app.add_subcommand("qr", "QR-code tokens: seal a code, open a token");
  require_subcommand(*qr);
  add_seal_command(*qr);
  add_open_command(*qr);
}

}  // namespace korvelsec
