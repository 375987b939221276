// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>

#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "input.h"
#include "options.h"
#include "sizes.h"

namespace korvelsec {

namespace {

// Encrypts bytes to one line of Base64 text and decrypts such text back, under a key given as
// text. The registration binds each subcommand's options to a shared object that its callback
// keeps alive until the parser runs it. Both actions make the CommandIo first, because fetching
// the key needs to know whether the input already takes standard input. They write only once the
// cipher has succeeded, so a failure commits nothing.
struct Aes128Options {
  explicit Aes128Options(CLI::App& command) : key(command, "key", "TEXT", "key text") {}
  SecretOption key;
  std::string input;
  std::string output;
  bool as_hex = false;
};

// The library reads the key as a zero-terminated text, so a zero byte would silently cut it.
SecretString key_text(const Aes128Options& options, const CommandIo& io) {
  SecretString key = options.key.value(io.input_reader());
  if (key.find('\0') != std::string::npos)
    fail_usage(options.key.source() +
               ": the key text contains a zero byte, which would end it there");
  return key;
}

// The pointer borrows from key and relies on the zero that c_str() puts at the end, so key must
// stay alive and unchanged during the cipher call.
const unsigned char* key_bytes(const SecretString& key) {
  return reinterpret_cast<const unsigned char*>(key.c_str());
}

void encrypt(const Aes128Options& options) {
  // No as_hex is passed: the result is already text and goes out through write_line().
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  const SecretString key = key_text(options, io);
  const InputBytes data(
      options.input, kAes128MaxPlaintextBytes,
      "the text cipher takes at most " + size_text(kAes128MaxPlaintextBytes) + " bytes");
  const std::string text = KorvelSecurity::AesEncrypt(data.data(), data.count(), key_bytes(key));
  // Failure shows as an empty text, so it has to be caught here, before a blank line would be
  // committed as the result.
  if (text.empty()) fail_operation("encryption failed");
  io.write_line(text);
}

// Called only once decryption failed, to say which of the ciphertext's faults it has.
[[noreturn]] void fail_ciphertext(const InputBytes& text) {
  SecretString bytes(KorvelSecurity::Base64DecodeSize(text.count()), '\0');
  // Starting at -1 makes a decoding that sets no length count as "not Base64" too.
  int length = -1;
  KorvelSecurity::Base64Decode(text.data(), text.count(),
                               reinterpret_cast<unsigned char*>(bytes.data()), &length);
  if (length < 0) fail_operation("input is not Base64 text");
  const auto size = static_cast<std::size_t>(length);
  // CBC works on whole 16-byte blocks, and padding makes at least one: 20 decoded bytes leave 4
  // over and are refused, as are 0 bytes.
  if (size == 0 || size % KorvelSecurity::kAesBlockBytes != 0) fail_block_count(size);
  fail_operation("wrong key, or damaged ciphertext");
}

void decrypt(const Aes128Options& options) {
  CommandIo io(options.input, options.output, Secrecy::kSecret, options.as_hex);
  const SecretString key = key_text(options, io);
  const InputBytes text(options.input);
  // The size is worked out from the text's length alone, before the real plaintext length is
  // known; the resize below cuts the buffer to what AesDecrypt reports.
  SecretString plaintext(KorvelSecurity::AesDecryptSize(text.count()), '\0');
  int length = 0;
  // Zero means success. fail_ciphertext() never returns, so length is used only after a decryption
  // that worked.
  if (KorvelSecurity::AesDecrypt(text.data(), text.count(), key_bytes(key),
                                 reinterpret_cast<unsigned char*>(plaintext.data()), &length) != 0)
    fail_ciphertext(text);
  plaintext.resize(static_cast<std::size_t>(length));
  io.write_result(plaintext.view());
}

CLI::App* add_cipher_command(CLI::App& parent, const std::string& name, const std::string& about,
                             std::shared_ptr<Aes128Options>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  // The command must exist first, as the constructor adds the key option to it.
  options = std::make_shared<Aes128Options>(*command);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  return command;
}

}  // namespace

void add_aes128_command(CLI::App& app) {
  CLI::App* aes128 = app.add_subcommand(
      "aes128", "The text cipher: AES-128-CBC under a key text and the library's fixed IV");
  require_subcommand(*aes128);
  aes128->footer("The key is the first " + std::to_string(KorvelSecurity::kAesTextKeyBytes) +
                 " bytes of the key text; a shorter text is filled up with zero "
                 "bytes. A wrong key is caught only by the padding check: about 1 wrong key in 255 "
                 "decrypts to garbage without an error.");

  std::shared_ptr<Aes128Options> encrypt_options;
  CLI::App* encrypt_command =
      add_cipher_command(*aes128, "encrypt",
                         "Bytes (at most " + size_text(kAes128MaxPlaintextBytes) +
                             ") to Base64 ciphertext text, one line",
                         encrypt_options);
  // The pointer is copied into the callback, so this must follow add_cipher_command(), which sets
  // it; copied earlier, it would be null.
  encrypt_command->callback([encrypt_options] { encrypt(*encrypt_options); });

  std::shared_ptr<Aes128Options> decrypt_options;
  CLI::App* decrypt_command =
      add_cipher_command(*aes128, "decrypt",
                         "Base64 ciphertext text, one line (at most " + size_text(kMaxInputBytes) +
                             " characters), to bytes; written readable by the owner alone",
                         decrypt_options);
  add_hex_flag(*decrypt_command, decrypt_options->as_hex);
  decrypt_command->callback([decrypt_options] { decrypt(*decrypt_options); });
}

}  // namespace korvelsec
