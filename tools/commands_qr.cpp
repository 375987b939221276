#include <KorvelSecurity.h>
#include <unistd.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "io.h"
#include "options.h"
#include "qr_render.h"
#include "qr_symbol.h"
#include "qr_token.h"

namespace korvelsec {

namespace {

struct SealOptions {
  explicit SealOptions(CLI::App& command) : key(command, "key", "TEXT", "key text") {}
  KeyOption key;
  std::string code;
  std::string pngPath;
  std::string svgPath;
  int moduleSize = 8;
  bool terminal = false;
  std::string colour = "auto";
};

struct OpenOptions {
  explicit OpenOptions(CLI::App& command) : key(command, "key", "TEXT", "key text") {}
  KeyOption key;
  std::string text;
  std::string salt;
  std::string token;
  std::string output;
  CLI::Option* saltOption = nullptr;  // --salt needs --token, so one tells for both
};

TokenText sealedText(const SealOptions& options) {
  if (options.code.size() != 8)
    failUsage("--code: must be exactly 8 bytes, got " + std::to_string(options.code.size()));
  TokenText sealed;
  sealed.token = KorvelSecurity::QRCodeEncrypt(options.key.value(), options.code, sealed.salt);
  if (sealed.token.empty()) failOperation("the code could not be sealed");
  return sealed;
}

bool wantsColour(const std::string& when) {
  if (when == "auto") return ::isatty(STDOUT_FILENO) == 1;
  return when == "always";
}

void sealCode(const SealOptions& options) {
  const TokenText sealed = sealedText(options);
  const QrSymbol symbol = QrSymbol::encode(formatTokenText(sealed));
  if (!options.pngPath.empty()) writeOutput(options.pngPath, renderPng(symbol, options.moduleSize));
  if (!options.svgPath.empty()) writeOutput(options.svgPath, renderSvg(symbol, options.moduleSize));

  std::string report = "salt: " + sealed.salt + "\ntoken: " + sealed.token + "\n";
  const bool toFile = !options.pngPath.empty() || !options.svgPath.empty();
  if (!toFile || options.terminal) report += renderTerminal(symbol, wantsColour(options.colour));
  writeOutput("-", report);
}

// A scanner's output usually ends in a line break.
std::string withoutTrailingSpace(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

TokenText tokenTextOf(const OpenOptions& options) {
  if (options.saltOption->count() > 0) {
    if (!isSalt(options.salt)) failOperation("--salt: expected 8 letters or digits");
    if (!isToken(options.token)) failOperation("--token: expected 64 hex digits");
    return TokenText{options.salt, options.token};
  }
  const std::string text =
      options.text.empty() ? withoutTrailingSpace(readInput("-")) : options.text;
  const auto parsed = parseTokenText(text);
  if (!parsed)
    failOperation(
        "not a token text: expected SALT:TOKEN, 8 letters or digits, a colon and "
        "64 hex digits");
  return *parsed;
}

void openCode(const OpenOptions& options) {
  const TokenText text = tokenTextOf(options);
  const auto code = openToken(options.key.value(), text);
  if (!code) failOperation("wrong key, salt or token");
  writeOutput(options.output, *code + "\n");
}

void addSealCommand(CLI::App& qr) {
  CLI::App* command = qr.add_subcommand(
      "seal", "Seal an 8-character code into a token and draw its QR symbol (SALT:TOKEN)");
  auto options = std::make_shared<SealOptions>(*command);
  command->add_option("--code", options->code, "The 8-character code to seal")
      ->type_name("CODE")
      ->required();
  command->add_option("--png", options->pngPath, "Write the QR symbol as a PNG image")
      ->type_name("FILE");
  command->add_option("--svg", options->svgPath, "Write the QR symbol as an SVG image")
      ->type_name("FILE");
  command->add_option("--size", options->moduleSize, "Pixels per module in PNG and SVG")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));
  command->add_flag("--terminal", options->terminal,
                    "Draw the symbol on standard output even when writing --png or --svg");
  command
      ->add_option("--color", options->colour,
                   "Set black on white in the drawing: auto (when standard output is a "
                   "terminal), always, never")
      ->type_name("WHEN")
      ->capture_default_str()
      ->check(CLI::IsMember({"auto", "always", "never"}));
  command->footer(
      "Prints the salt and the token, then draws the symbol on standard output "
      "unless --png or --svg is given.");
  command->callback([options] { sealCode(*options); });
}

void addOpenCommand(CLI::App& qr) {
  CLI::App* command =
      qr.add_subcommand("open", "Open a token sealed by 'qr seal' and print its 8-character code");
  auto options = std::make_shared<OpenOptions>(*command);
  CLI::Option* text =
      command->add_option("SALT:TOKEN", options->text,
                          "What the QR symbol holds (read from standard input when absent)");
  text->type_name("");
  CLI::Option* salt = command->add_option("--salt", options->salt, "The salt, with --token");
  salt->type_name("SALT");
  CLI::Option* token = command->add_option("--token", options->token, "The token, with --salt");
  token->type_name("TOKEN");
  options->saltOption = salt;
  salt->needs(token)->excludes(text);
  token->needs(salt)->excludes(text);
  addOutputOption(*command, options->output);
  command->callback([options] { openCode(*options); });
}

}  // namespace

void addQrCommand(CLI::App& app) {
  CLI::App* qr = app.add_subcommand("qr", "QR-code tokens: seal a code, open a token");
  requireSubcommand(*qr);
  addSealCommand(*qr);
  addOpenCommand(*qr);
}

}  // namespace korvelsec
