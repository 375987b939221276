// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>
#include <unistd.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "hex_key.h"
#include "input.h"
#include "options.h"
#include "output.h"

namespace korvelsec {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kBlockBytes = 16;
// The ciphertext's length must fit the int the library returns it in.
constexpr std::size_t kMaxPlaintextBytes = kMaxInputBytes - kBlockBytes;

struct Aes256Options {
  explicit Aes256Options(CLI::App& command)
      : key(command, "key-hex", "64HEX", "AES-256 key as 64 hex digits", "key") {}
  SecretOption key;
  std::string iv_hex;
  std::string input;
  std::string output;
  bool as_hex = false;
};

SecretString key_of(const Aes256Options& options) {
  return hex_key(options.key, options.input, kKeyBytes);
}

SecretString iv_of(const Aes256Options& options) {
  return hex_value(options.iv_hex, kIvBytes, "--iv-hex");
}

void write_result(const Aes256Options& options, std::string_view result, Secrecy secrecy) {
  Output output(options.output, secrecy);
  output.refuse_input(options.input);
  if (options.as_hex) {
    output.write_hex(result);
    output.write("\n");
  } else {
    output.write(result);
  }
  output.commit();
}

// As gzip and zstd refuse compressed data: raw bytes would garble the terminal, and a
// forgotten -o is the likelier cause. -o - writes them all the same.
void refuse_terminal(const Aes256Options& options) {
  if (!options.as_hex && options.output.empty() && ::isatty(STDOUT_FILENO) == 1)
    fail_operation(
        "ciphertext not written to a terminal: name a file with -o FILE, ask for --hex, or "
        "force it with -o -");
}

void encrypt(const Aes256Options& options) {
  const SecretString key = key_of(options);
  const SecretString iv = iv_of(options);
  refuse_terminal(options);
  // In place: one buffer of the ciphertext's size, not two.
  InputBytes data(options.input, kMaxPlaintextBytes,
                  "the buffer cipher encrypts at most 2 GiB - 17 bytes", kBlockBytes);
  const int length = KorvelSecurity::Aes256Encrypt(data.data(), data.count(), bytes_of(key.view()),
                                                   bytes_of(iv.view()), data.in_place());
  if (length < 0) fail_operation("encryption failed");
  write_result(options, data.result(static_cast<std::size_t>(length)), Secrecy::kPublic);
}

void decrypt(const Aes256Options& options) {
  const SecretString key = key_of(options);
  const SecretString iv = iv_of(options);
  // In place, in the input's own wiping storage.
  InputBytes data(options.input, kMaxInputBytes, "one input holds at most 2 GiB - 1 bytes",
                  kBlockBytes);
  const std::size_t size = data.view().size();
  if (size == 0 || size % kBlockBytes != 0) fail_block_count(size);
  const int length = KorvelSecurity::AES256Decrypt(data.data(), data.count(), bytes_of(key.view()),
                                                   bytes_of(iv.view()), data.in_place());
  if (length < 0) fail_operation("wrong key or IV, or damaged ciphertext");
  write_result(options, data.result(static_cast<std::size_t>(length)), Secrecy::kSecret);
}

CLI::App* add_cipher_command(CLI::App& parent, const std::string& name, const std::string& about,
                             std::shared_ptr<Aes256Options>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<Aes256Options>(*command);
  command->add_option("--iv-hex", options->iv_hex, "The 16-byte IV as 32 hex digits")
      ->type_name("32HEX")
      ->required();
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  add_hex_flag(*command, options->as_hex);
  return command;
}

}  // namespace

void add_aes256_command(CLI::App& app) {
  CLI::App* aes256 = app.add_subcommand(
      "aes256", "The buffer cipher: AES-256-CBC with PKCS#7 padding, raw bytes in and out");
  require_subcommand(*aes256);
  aes256->footer(
      "Make a key with: openssl rand -hex 32 > key.hex (hex key files may hold blanks and line "
      "breaks). A wrong key or IV is caught only by the padding check: about 1 in 255 decrypts "
      "to garbage without an error.");

  std::shared_ptr<Aes256Options> encrypt_options;
  add_cipher_command(*aes256, "encrypt", "Bytes (at most 2 GiB - 17) to ciphertext bytes",
                     encrypt_options)
      ->callback([encrypt_options] { encrypt(*encrypt_options); });

  std::shared_ptr<Aes256Options> decrypt_options;
  add_cipher_command(*aes256, "decrypt",
                     "Ciphertext bytes (at most 2 GiB - 16) to bytes; written readable by the "
                     "owner alone",
                     decrypt_options)
      ->callback([decrypt_options] { decrypt(*decrypt_options); });
}

}  // namespace korvelsec
