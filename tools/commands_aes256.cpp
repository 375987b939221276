#include <KorvelSecurity.h>

#include <limits>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "hex.h"
#include "io.h"
#include "options.h"

namespace korvelsec {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kBlockBytes = 16;

struct Aes256Options {
  explicit Aes256Options(CLI::App& command)
      : key(command, "key-hex", "64HEX", "AES-256 key as 64 hex digits") {}
  KeyOption key;
  std::string ivHex;
  std::string input;
  std::string output;
  bool asHex = false;
};

std::string hexValue(const std::string& text, std::size_t bytes, const std::string& flag) {
  const auto value = fromHex(text);
  if (!value || value->size() != bytes)
    failUsage(flag + ": expected " + std::to_string(2 * bytes) + " hex digits (" +
              std::to_string(bytes) + " bytes)");
  return *value;
}

std::string keyOf(const Aes256Options& options) {
  return hexValue(options.key.value(), kKeyBytes, options.key.flag());
}

std::string ivOf(const Aes256Options& options) {
  return hexValue(options.ivHex, kIvBytes, "--iv-hex");
}

unsigned char* bufferOf(std::string& buffer) {
  return reinterpret_cast<unsigned char*>(buffer.data());
}

void encrypt(const Aes256Options& options) {
  const std::string key = keyOf(options);
  const std::string iv = ivOf(options);
  const std::string data = readInput(options.input);
  // The ciphertext's length must fit the int the library returns it in.
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - kBlockBytes)
    failOperation("input too large to encrypt");
  std::string ciphertext(kBlockBytes * (data.size() / kBlockBytes + 1), '\0');
  const int length = KorvelSecurity::Aes256Encrypt(bytesOf(data), countOf(data), bytesOf(key),
                                                   bytesOf(iv), bufferOf(ciphertext));
  if (length < 0) failOperation("encryption failed");
  ciphertext.resize(static_cast<std::size_t>(length));
  writeOutput(options.output, binaryOutput(ciphertext, options.asHex));
}

void decrypt(const Aes256Options& options) {
  const std::string key = keyOf(options);
  const std::string iv = ivOf(options);
  const std::string data = readInput(options.input);
  if (data.empty() || data.size() % kBlockBytes != 0)
    failOperation("ciphertext is " + std::to_string(data.size()) +
                  " bytes, not a whole number of 16-byte blocks");
  std::string plaintext(data.size() + kBlockBytes, '\0');
  const int length = KorvelSecurity::AES256Decrypt(bytesOf(data), countOf(data), bytesOf(key),
                                                   bytesOf(iv), bufferOf(plaintext));
  if (length < 0) failOperation("wrong key or IV, or damaged ciphertext");
  plaintext.resize(static_cast<std::size_t>(length));
  writeOutput(options.output, binaryOutput(plaintext, options.asHex));
}

CLI::App* addCipherCommand(CLI::App& parent, const std::string& name, const std::string& about,
                           std::shared_ptr<Aes256Options>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<Aes256Options>(*command);
  command->add_option("--iv-hex", options->ivHex, "The 16-byte IV as 32 hex digits")
      ->type_name("32HEX")
      ->required();
  addInputArgument(*command, options->input);
  addOutputOption(*command, options->output);
  addHexFlag(*command, options->asHex);
  return command;
}

}  // namespace

void addAes256Command(CLI::App& app) {
  CLI::App* aes256 = app.add_subcommand(
      "aes256", "The buffer cipher: AES-256-CBC with PKCS#7 padding, raw bytes in and out");
  requireSubcommand(*aes256);

  std::shared_ptr<Aes256Options> encryptOptions;
  addCipherCommand(*aes256, "encrypt", "Bytes to ciphertext bytes", encryptOptions)
      ->callback([encryptOptions] { encrypt(*encryptOptions); });

  std::shared_ptr<Aes256Options> decryptOptions;
  addCipherCommand(*aes256, "decrypt", "Ciphertext bytes to bytes", decryptOptions)
      ->callback([decryptOptions] { decrypt(*decryptOptions); });
}

}  // namespace korvelsec
