// SPDX-License-Identifier: Apache-2.0
// korvelsec gcm seal|open: the AES-256-GCM sealed box, raw bytes in and out.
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

// Both directions pass this to hex_key, so a key of 31 or 33 bytes ends in a usage error before
// any associated data or input is read.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kBoxOverhead = 28;  // nonce and tag
// The box's length must fit the int the library returns it in.
constexpr std::size_t kMaxPlaintextBytes = kMaxInputBytes - kBoxOverhead;

// CLI11 keeps references to these strings and fills them while parsing, so the object must stay at
// one address until the callback has run; add_box_command puts it on the heap for that reason. The
// constructor needs the command because the key registers its own options there.
struct GcmOptions {
  explicit GcmOptions(CLI::App& command)
      : key(command, "key-hex", "64HEX", "AES-256 key as 64 hex digits", "key") {}
  SecretOption key;
  std::string aad;
  std::string aad_file;
  std::string input;
  std::string output;
};

// The associated data, from --aad or --aad-file (which may not share standard input with
// the input); empty when neither is given.
std::string aad_of(const GcmOptions& options) {
  // --aad and --aad-file exclude each other, so an empty aad_file leaves either the --aad text or
  // nothing.
  if (options.aad_file.empty()) return options.aad;
  if (names_standard_input(options.aad_file) && names_standard_input(options.input))
    fail_usage("--aad-file " + options.aad_file +
               ": the input reads standard input already; name a file for one of them");
  // Taken byte for byte: a line break at the end of the file is part of the associated data, and
  // the box opens only with the same one.
  std::string aad = read_input_string(options.aad_file);
  if (aad.size() > kMaxInputBytes)
    fail_operation(input_label(options.aad_file) + ": associated data holds at most 2 GiB - 1 "
                   "bytes");
  return aad;
}

// An empty string still has a non-null data(), so the empty case is mapped to a null pointer here,
// to go with the zero that count_of gives.
const unsigned char* aad_bytes(const std::string& aad) {
  return aad.empty() ? nullptr : bytes_of(aad);
}

// Shared by both directions, and reached only once the library has reported success, so a failed
// seal or open never creates the Output. The input is refused as a target before the first write,
// and commit comes last.
void write_result(const GcmOptions& options, std::string_view result, Secrecy secrecy) {
  Output output(options.output, secrecy);
  output.refuse_input(options.input);
  output.write(result);
  output.commit();
}

// The key is read first, then the associated data, then the plaintext. hex_key and aad_of are each
// told the input's name so that neither takes standard input away from it.
void seal(const GcmOptions& options) {
  const SecretString key = hex_key(options.key, options.input, kKeyBytes);
  const std::string aad = aad_of(options);
  // As gzip refuses compressed data: raw bytes would garble the terminal, and a forgotten -o
  // is the likelier cause. -o - writes them all the same.
  if (options.output.empty() && ::isatty(STDOUT_FILENO) == 1)
    fail_operation("box not written to a terminal: name a file with -o FILE, or force it with -o -");
  // The limit keeps the result within an int: 2147483619 bytes of plaintext plus 28 make
  // 2147483647, the largest int.
  const InputBytes data(options.input, kMaxPlaintextBytes,
                        "the sealed box holds at most 2 GiB - 29 bytes of plaintext");
  std::string box(KorvelSecurity::Aes256GcmSealSize(data.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmSeal(
      data.data(), data.count(), aad_bytes(aad), count_of(aad), bytes_of(key.view()),
      reinterpret_cast<unsigned char*>(box.data()));
  // A negative length is the failure signal; zero or more means the box is filled.
  if (length < 0) fail_operation("sealing failed");
  write_result(options, box, Secrecy::kPublic);
}

// Mirrors seal, but holds the plaintext in a string whose memory is wiped on release, also when a
// failure unwinds past it.
void open(const GcmOptions& options) {
  const SecretString key = hex_key(options.key, options.input, kKeyBytes);
  const std::string aad = aad_of(options);
  const InputBytes box(options.input);
  // 28 bytes pass, being the box of an empty plaintext; 27 cannot hold both nonce and tag.
  if (box.view().size() < kBoxOverhead)
    fail_operation(input_label(options.input) + ": not a box, which holds at least 28 bytes (" +
                   std::to_string(box.view().size()) + " given)");
  SecretString plaintext(KorvelSecurity::Aes256GcmOpenSize(box.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmOpen(
      box.data(), box.count(), aad_bytes(aad), count_of(aad), bytes_of(key.view()),
      reinterpret_cast<unsigned char*>(plaintext.data()));
  // GCM's tag check gives one answer for all three causes, so the message cannot say which it was.
  if (length < 0) fail_operation("wrong key or associated data, or a damaged box");
  write_result(options, plaintext.view(), Secrecy::kSecret);
}

CLI::App* add_box_command(CLI::App& parent, const std::string& name, const std::string& about,
                          std::shared_ptr<GcmOptions>& options) {
  // Hands the options back through the reference, for the caller's callback to share.
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<GcmOptions>(*command);
  CLI::Option* aad = command->add_option("--aad", options->aad,
                                         "Associated data: authenticated, not encrypted, not in "
                                         "the box; the same text opens it");
  aad->type_name("TEXT");
  CLI::Option* aad_file =
      command->add_option("--aad-file", options->aad_file, "Read the associated data from FILE");
  aad_file->type_name("FILE");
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
  gcm->footer(
      "Make a key with: openssl rand -hex 32 > key.hex. A box is 28 bytes longer than its "
      "plaintext, and open refuses any changed byte before it writes anything. Seal at most "
      "2^32 boxes under one key (the nonces are random).");

  std::shared_ptr<GcmOptions> seal_options;
  // The lambda copies seal_options after add_box_command has set it, since C++17 evaluates what
  // stands left of -> before the call's arguments. Captured any earlier, the pointer would be
  // null.
  add_box_command(*gcm, "seal", "Bytes (at most 2 GiB - 29) to a box", seal_options)
      ->callback([seal_options] { seal(*seal_options); });

  std::shared_ptr<GcmOptions> open_options;
  add_box_command(*gcm, "open",
                  "A box to its bytes, once its tag checks; written readable by the owner alone",
                  open_options)
      ->callback([open_options] { open(*open_options); });
}

}  // namespace korvelsec
