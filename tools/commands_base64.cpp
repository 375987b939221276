#include <KorvelSecurity.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "io.h"
#include "options.h"

namespace korvelsec {

namespace {

struct Base64Options {
  std::string input;
  std::string output;
  bool asHex = false;
};

void encode(const Base64Options& options) {
  const std::string data = readInput(options.input);
  const std::string text = KorvelSecurity::Base64Encode(bytesOf(data), countOf(data));
  if (text.empty() && !data.empty()) failOperation("input too large to encode");
  writeOutput(options.output, text + "\n");
}

void decode(const Base64Options& options) {
  // Base64Decode ignores a final line break only after at least 4 characters, so the "\n"
  // that `base64 encode` writes for empty input would not decode without this.
  const std::string text = withoutFinalLineBreak(readInput(options.input));
  // Base64Decode writes the padding's zero bytes too: 3 bytes for every 4 characters.
  std::string bytes(3 * (text.size() / 4) + 1, '\0');
  int length = -1;
  KorvelSecurity::Base64Decode(bytesOf(text), countOf(text),
                               reinterpret_cast<unsigned char*>(bytes.data()), &length);
  if (length < 0)
    failOperation("input is not Base64 text (one unbroken line of A-Z a-z 0-9 + / =)");
  bytes.resize(static_cast<std::size_t>(length));
  writeOutput(options.output, binaryOutput(bytes, options.asHex));
}

}  // namespace

void addBase64Command(CLI::App& app) {
  CLI::App* base64 = app.add_subcommand("base64", "Base64 text (RFC 4648, '=' padding, one line)");
  requireSubcommand(*base64);

  auto encodeOptions = std::make_shared<Base64Options>();
  CLI::App* encodeCommand = base64->add_subcommand("encode", "Bytes to Base64 text");
  addInputArgument(*encodeCommand, encodeOptions->input);
  addOutputOption(*encodeCommand, encodeOptions->output);
  encodeCommand->callback([encodeOptions] { encode(*encodeOptions); });

  auto decodeOptions = std::make_shared<Base64Options>();
  CLI::App* decodeCommand = base64->add_subcommand(
      "decode", "Base64 text to bytes (leading blanks and a final line break are ignored)");
  addInputArgument(*decodeCommand, decodeOptions->input);
  addOutputOption(*decodeCommand, decodeOptions->output);
  addHexFlag(*decodeCommand, decodeOptions->asHex);
  decodeCommand->callback([decodeOptions] { decode(*decodeOptions); });
}

}  // namespace korvelsec
