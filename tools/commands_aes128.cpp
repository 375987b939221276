#include <KorvelSecurity.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "io.h"
#include "options.h"

namespace korvelsec {

namespace {

struct Aes128Options {
  explicit Aes128Options(CLI::App& command) : key(command, "key", "TEXT", "key text") {}
  KeyOption key;
  std::string input;
  std::string output;
  bool asHex = false;
};

// The library reads the key as a zero-terminated text, so a zero byte would silently cut it.
std::string keyText(const KeyOption& option) {
  std::string key = option.value();
  if (key.find('\0') != std::string::npos)
    failUsage(option.flag() + ": the key text contains a zero byte, which would end it there");
  return key;
}

const unsigned char* keyBytes(const std::string& key) {
  return reinterpret_cast<const unsigned char*>(key.c_str());
}

void encrypt(const Aes128Options& options) {
  const std::string key = keyText(options.key);
  const std::string data = readInput(options.input);
  const std::string text = KorvelSecurity::AesEncrypt(bytesOf(data), countOf(data), keyBytes(key));
  if (text.empty()) failOperation("input too large to encrypt");
  writeOutput(options.output, text + "\n");
}

// Checked before decrypting only to say which of the ciphertext's faults it has.
void checkCiphertextText(const std::string& text) {
  std::string bytes(3 * (text.size() / 4) + 1, '\0');
  int length = -1;
  KorvelSecurity::Base64Decode(bytesOf(text), countOf(text),
                               reinterpret_cast<unsigned char*>(bytes.data()), &length);
  if (length < 0) failOperation("input is not Base64 text");
  if (length == 0 || length % 16 != 0)
    failOperation("ciphertext is " + std::to_string(length) +
                  " bytes, not a whole number of 16-byte blocks");
}

void decrypt(const Aes128Options& options) {
  const std::string key = keyText(options.key);
  const std::string text = readInput(options.input);
  checkCiphertextText(text);
  std::string plaintext(3 * (text.size() / 4) + 16, '\0');
  int length = 0;
  if (KorvelSecurity::AesDecrypt(bytesOf(text), countOf(text), keyBytes(key),
                                 reinterpret_cast<unsigned char*>(plaintext.data()), &length) != 0)
    failOperation("wrong key, or damaged ciphertext");
  plaintext.resize(static_cast<std::size_t>(length));
  writeOutput(options.output, binaryOutput(plaintext, options.asHex));
}

CLI::App* addCipherCommand(CLI::App& parent, const std::string& name, const std::string& about,
                           std::shared_ptr<Aes128Options>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<Aes128Options>(*command);
  addInputArgument(*command, options->input);
  addOutputOption(*command, options->output);
  return command;
}

}  // namespace

void addAes128Command(CLI::App& app) {
  CLI::App* aes128 = app.add_subcommand(
      "aes128", "The text cipher: AES-128-CBC under a key text and the library's fixed IV");
  requireSubcommand(*aes128);
  aes128->footer(
      "The key is the first 16 bytes of the key text; a shorter text is filled up with zero "
      "bytes.");

  std::shared_ptr<Aes128Options> encryptOptions;
  CLI::App* encryptCommand =
      addCipherCommand(*aes128, "encrypt", "Bytes to Base64 ciphertext text", encryptOptions);
  encryptCommand->callback([encryptOptions] { encrypt(*encryptOptions); });

  std::shared_ptr<Aes128Options> decryptOptions;
  CLI::App* decryptCommand =
      addCipherCommand(*aes128, "decrypt", "Base64 ciphertext text to bytes", decryptOptions);
  addHexFlag(*decryptCommand, decryptOptions->asHex);
  decryptCommand->callback([decryptOptions] { decrypt(*decryptOptions); });
}

}  // namespace korvelsec
