// SPDX-License-Identifier: Apache-2.0
// korvelsec gcm seal|open: the AES-256-GCM sealed box, raw bytes in and out.
#include <KorvelSecurity.h>

#include <memory>

#include "aad_option.h"
#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "input.h"
#include "options.h"
#include "sizes.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kGcmBoxOverheadBytes;
using KorvelSecurity::kGcmKeyBytes;
using KorvelSecurity::kGcmMaxPlaintextBytes;

struct GcmOptions {
  explicit GcmOptions(CLI::App& command)
      : key(command, "key-hex", std::to_string(2 * kGcmKeyBytes) + "HEX",
            "AES-256 key as " + std::to_string(2 * kGcmKeyBytes) + " hex digits", "key"),
        aad(command, "box") {}
  SecretOption key;
  AadOption aad;
  std::string input;
  std::string output;
};

void seal(const GcmOptions& options) {
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  const std::string aad = options.aad.value(io, options.key);
  const SecretString key = options.key.hex_bytes(kGcmKeyBytes, io.input_reader());
  io.refuse_terminal("box");
  const InputBytes data(
      options.input, kGcmMaxPlaintextBytes,
      "the sealed box holds at most " + size_text(kGcmMaxPlaintextBytes) + " bytes of plaintext");
  std::string box(KorvelSecurity::Aes256GcmSealSize(data.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmSeal(data.data(), data.count(), aad_bytes(aad),
                                                   count_of(aad), bytes_of(key.view()),
                                                   reinterpret_cast<unsigned char*>(box.data()));
  if (length < 0) fail_operation("sealing failed");
  io.write_result(box);
}

void open(const GcmOptions& options) {
  CommandIo io(options.input, options.output, Secrecy::kSecret);
  const std::string aad = options.aad.value(io, options.key);
  const SecretString key = options.key.hex_bytes(kGcmKeyBytes, io.input_reader());
  const InputBytes box(options.input);
  if (box.view().size() < kGcmBoxOverheadBytes)
    fail_operation(input_label(options.input) + ": not a box, which holds at least " +
                   std::to_string(kGcmBoxOverheadBytes) + " bytes (" +
                   std::to_string(box.view().size()) + " given)");
  SecretString plaintext(KorvelSecurity::Aes256GcmOpenSize(box.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmOpen(
      box.data(), box.count(), aad_bytes(aad), count_of(aad), bytes_of(key.view()),
      reinterpret_cast<unsigned char*>(plaintext.data()));
  if (length < 0) fail_operation("wrong key or associated data, or a damaged box");
  io.write_result(plaintext.view());
}

CLI::App* add_box_command(CLI::App& parent, const std::string& name, const std::string& about,
                          std::shared_ptr<GcmOptions>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<GcmOptions>(*command);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  command->footer(
      "The box is made and opened whole in memory. For large files, pipes and "
      "data of any size, korvelsec stream " +
      name + " works in segments, in bounded memory.");
  return command;
}

}  // namespace

void add_gcm_command(CLI::App& app) {
  CLI::App* gcm = app.add_subcommand(
      "gcm",
      "The sealed box: AES-256-GCM with a random nonce, nonce || ciphertext || tag, raw bytes");
  require_subcommand(*gcm);
  gcm->footer("Make a key with: openssl rand -hex " + std::to_string(kGcmKeyBytes) +
              " > key.hex. A box is " + std::to_string(kGcmBoxOverheadBytes) +
              " bytes longer than its plaintext, and open refuses any changed byte before it "
              "writes anything. Seal at most 2^32 boxes under one key (the nonces are random). "
              "A box is sealed and opened whole in memory: for large files, pipes and data "
              "past that size, use korvelsec stream, which works in segments.");

  std::shared_ptr<GcmOptions> seal_options;
  add_box_command(*gcm, "seal", "Bytes (at most " + size_text(kGcmMaxPlaintextBytes) + ") to a box",
                  seal_options)
      ->callback([seal_options] { seal(*seal_options); });

  std::shared_ptr<GcmOptions> open_options;
  add_box_command(*gcm, "open",
                  "A box to its bytes, once its tag checks; written readable by the owner alone",
                  open_options)
      ->callback([open_options] { open(*open_options); });
}

}  // namespace korvelsec
