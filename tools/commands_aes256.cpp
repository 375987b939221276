// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>

#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "hex_text.h"
#include "input.h"
#include "options.h"
#include "sizes.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kAes256IvBytes;
using KorvelSecurity::kAes256KeyBytes;
using KorvelSecurity::kAesBlockBytes;

// Encrypts and decrypts raw bytes with AES-256-CBC under a key and an IV given as hex digits. Both
// actions settle the CommandIo, the key and the IV before they read the input, so a malformed one
// fails before any data is taken in. The cipher then overwrites the input's own buffer, and the
// result written is the part of that buffer whose length the cipher returned. A negative length
// means failure and leaves before anything is written.
struct Aes256Options {
  explicit Aes256Options(CLI::App& command)
      : key(command, "key-hex", std::to_string(2 * kAes256KeyBytes) + "HEX",
            "AES-256 key as " + std::to_string(2 * kAes256KeyBytes) + " hex digits", "key") {}
  SecretOption key;
  std::string iv_hex;
  std::string input;
  std::string output;
  bool as_hex = false;
};

// The option holds plain hex text until an action runs; it is decoded here, so a bad digit is
// reported then and not while the command line is parsed.
SecretString iv_of(const Aes256Options& options) {
  return hex_value(options.iv_hex, kAes256IvBytes, "--iv-hex");
}

void encrypt(const Aes256Options& options) {
  CommandIo io(options.input, options.output, Secrecy::kPublic, options.as_hex);
  const SecretString key = options.key.hex_bytes(kAes256KeyBytes, io.input_reader());
  const SecretString iv = iv_of(options);
  // Asked before the input is read, so a refused terminal costs no reading or encrypting.
  io.refuse_terminal("ciphertext");
  // In place: one buffer of the ciphertext's size, not two.
  InputBytes data(
      options.input, kAes256MaxPlaintextBytes,
      "the buffer cipher encrypts at most " + size_text(kAes256MaxPlaintextBytes) + " bytes",
      kAesBlockBytes);
  // PKCS#7 padding adds 1 to 16 bytes, so 32 bytes of plaintext become 48; the extra block asked
  // for above gives the buffer room for that. Afterwards data no longer holds the plaintext.
  const int length = KorvelSecurity::Aes256Encrypt(data.data(), data.count(), bytes_of(key.view()),
                                                   bytes_of(iv.view()), data.in_place());
  if (length < 0) fail_operation("encryption failed");
  io.write_result(data.result(static_cast<std::size_t>(length)));
}

void decrypt(const Aes256Options& options) {
  CommandIo io(options.input, options.output, Secrecy::kSecret, options.as_hex);
  const SecretString key = options.key.hex_bytes(kAes256KeyBytes, io.input_reader());
  const SecretString iv = iv_of(options);
  // In place, in the input's own wiping storage.
  InputBytes data(options.input, kMaxInputBytes, input_limit_text(), kAesBlockBytes);
  const std::size_t size = data.view().size();
  // Checked before the cipher runs, so that a wrong length gets its own message instead of the one
  // about the key: 40 bytes leave 8 over after two blocks. Empty input is refused too, since
  // padding makes even an empty plaintext one block long.
  if (size == 0 || size % kAesBlockBytes != 0) fail_block_count(size);
  const int length = KorvelSecurity::AES256Decrypt(data.data(), data.count(), bytes_of(key.view()),
                                                   bytes_of(iv.view()), data.in_place());
  if (length < 0) fail_operation("wrong key or IV, or damaged ciphertext");
  // The length is shorter than the input by the padding removed: 48 bytes of ciphertext give 32 to
  // 47 bytes.
  io.write_result(data.result(static_cast<std::size_t>(length)));
}

CLI::App* add_cipher_command(CLI::App& parent, const std::string& name, const std::string& about,
                             std::shared_ptr<Aes256Options>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<Aes256Options>(*command);
  command
      ->add_option("--iv-hex", options->iv_hex,
                   "The " + std::to_string(kAes256IvBytes) + "-byte IV as " +
                       std::to_string(2 * kAes256IvBytes) + " hex digits")
      ->type_name(std::to_string(2 * kAes256IvBytes) + "HEX")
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
  aes256->footer("Make a key with: openssl rand -hex " + std::to_string(kAes256KeyBytes) +
                 " > key.hex (hex key files may hold blanks and line breaks). A wrong key or IV "
                 "is caught only by the padding check: about 1 in 255 decrypts to garbage "
                 "without an error.");

  std::shared_ptr<Aes256Options> encrypt_options;
  // Since C++17 the call before the arrow is evaluated before the callback's argument, so
  // encrypt_options is already set when the lambda copies it. Written as an argument of the same
  // call, it could be copied while still null.
  add_cipher_command(
      *aes256, "encrypt",
      "Bytes (at most " + size_text(kAes256MaxPlaintextBytes) + ") to ciphertext bytes",
      encrypt_options)
      ->callback([encrypt_options] { encrypt(*encrypt_options); });

  std::shared_ptr<Aes256Options> decrypt_options;
  // Dividing first rounds the input limit down to whole blocks, as a longer ciphertext within the
  // limit would fail the block check: a limit of 100 would be shown as 100 / 16 * 16 = 96.
  add_cipher_command(*aes256, "decrypt",
                     "Ciphertext bytes (at most " +
                         size_text(kMaxInputBytes / kAesBlockBytes * kAesBlockBytes) +
                         ") to bytes; written readable by the owner alone",
                     decrypt_options)
      ->callback([decrypt_options] { decrypt(*decrypt_options); });
}

}  // namespace korvelsec
