// SPDX-License-Identifier: Apache-2.0
// korvelsec gcm seal|open: the AES-256-GCM sealed box, raw bytes in and out.
#include <KorvelSecurity.h>

#include <memory>
#include <optional>
#include <string_view>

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
            "AES-256 key as " + std::to_string(2 * kGcmKeyBytes) + " hex digits", "key") {}
  SecretOption key;
  std::string aad;
  std::string aad_file;
  std::string input;
  std::string output;
};

// Associated data names what a box belongs to (a header, a record's key, a version): far
// less than the box itself, which is where bulk goes. The bound keeps a wrong name
// (/dev/zero, a disk image) from costing memory before it is refused, as the key files'
// does, yet sits far above any label; the library itself takes up to its int counts.
constexpr std::size_t kMaxAadFileBytes = std::size_t{64} << 20;

// The associated data, from --aad TEXT or --aad-file FILE; none when neither is given.
class AssociatedData {
 public:
  // The file may not share standard input with the input or the key: one of them would
  // take all of it and the other find it empty, and the box would say nothing of its data.
  // A usage error then, checked before anything is read.
  AssociatedData(const GcmOptions& options, const CommandIo& io) {
    if (options.aad_file.empty()) {
      bytes_ = options.aad;
      return;
    }
    const bool standard = InputName(options.aad_file).standard;
    if (standard && io.input().standard)
      fail_usage("--aad-file " + options.aad_file +
                 ": the input reads standard input already; name a file for one of them");
    if (standard && options.key.reads_standard_input())
      fail_usage("--aad-file " + options.aad_file + ": " + options.key.source() +
                 " reads standard input already; name a file for one of them");
    file_.emplace(options.aad_file, kMaxAadFileBytes,
                  "--aad-file reads at most " + std::to_string(kMaxAadFileBytes) + " bytes (" +
                      std::to_string(kMaxAadFileBytes >> 20) + " MiB)");
    bytes_ = file_->view();
  }

  const unsigned char* data() const { return bytes_.empty() ? nullptr : bytes_of(bytes_); }
  int count() const { return count_of(bytes_); }

 private:
  std::optional<InputBytes> file_;
  std::string_view bytes_;
};

void seal(const GcmOptions& options) {
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  const AssociatedData aad(options, io);
  const SecretString key = options.key.hex_bytes(kGcmKeyBytes, io.input_reader());
  io.refuse_terminal("box");
  const InputBytes data(
      options.input, kGcmMaxPlaintextBytes,
      "the sealed box holds at most " + size_text(kGcmMaxPlaintextBytes) + " bytes of plaintext");
  std::string box(KorvelSecurity::Aes256GcmSealSize(data.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmSeal(data.data(), data.count(), aad.data(),
                                                   aad.count(), bytes_of(key.view()),
                                                   reinterpret_cast<unsigned char*>(box.data()));
  if (length < 0) fail_operation("sealing failed");
  io.write_result(box);
}

void open(const GcmOptions& options) {
  CommandIo io(options.input, options.output, Secrecy::kSecret);
  const AssociatedData aad(options, io);
  const SecretString key = options.key.hex_bytes(kGcmKeyBytes, io.input_reader());
  const InputBytes box(options.input);
  if (box.view().size() < kGcmBoxOverheadBytes)
    fail_operation(input_label(options.input) + ": not a box, which holds at least " +
                   std::to_string(kGcmBoxOverheadBytes) + " bytes (" +
                   std::to_string(box.view().size()) + " given)");
  SecretString plaintext(KorvelSecurity::Aes256GcmOpenSize(box.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmOpen(
      box.data(), box.count(), aad.data(), aad.count(), bytes_of(key.view()),
      reinterpret_cast<unsigned char*>(plaintext.data()));
  if (length < 0) fail_operation("wrong key or associated data, or a damaged box");
  io.write_result(plaintext.view());
}

CLI::App* add_box_command(CLI::App& parent, const std::string& name, const std::string& about,
                          std::shared_ptr<GcmOptions>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<GcmOptions>(*command);
  CLI::Option* aad = command->add_option("--aad", options->aad,
                                         "Associated data: authenticated, not encrypted, not in "
                                         "the box; the same text opens it");
  aad->type_name("TEXT");
  CLI::Option* aad_file = command->add_option("--aad-file", options->aad_file,
                                              "Read the associated data from FILE of at most " +
                                                  std::to_string(kMaxAadFileBytes >> 20) +
                                                  " MiB, - for standard input");
  aad_file->type_name("FILE")->check(file_name("standard input"));
  aad->excludes(aad_file);
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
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
              "writes anything. Seal at most 2^32 boxes under one key (the nonces are random).");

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
