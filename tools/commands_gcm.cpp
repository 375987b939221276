// SPDX-License-Identifier: Apache-2.0
// korvelsec gcm seal|open: the AES-256-GCM sealed box, raw bytes in and out; several files
// each to FILE.box and back.
#include <KorvelSecurity.h>

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <vector>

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

// Seals bytes into AES-256-GCM boxes and opens them again. seal() and open() give run() what
// differs between them: the secrecy of the result, the rule for output names and the step that
// does the work. run() handles a single input itself, and hands several to each_file(), which
// repeats the step with one key and one associated data but a new CommandIo for each file. Each
// step reads its whole input and writes only after the library has reported success.
struct GcmOptions {
  explicit GcmOptions(CLI::App& command)
      : key(command, "key-hex", std::to_string(2 * kGcmKeyBytes) + "HEX",
            "AES-256 key as " + std::to_string(2 * kGcmKeyBytes) + " hex digits", "key"),
        aad(command, "box") {}
  SecretOption key;
  AadOption aad;
  std::vector<std::string> inputs;  // none or one: standard input or that file, to -o
  std::string output;
};

const char kBoxSuffix[] = ".box";

void seal_box(const std::string& input, const SecretString& key, const std::string& aad,
              CommandIo& io) {
  // Comes before the reading, so that a refused terminal takes no input. With several files the
  // output always has a name, and this passes at once.
  io.refuse_terminal("box");
  const InputBytes data(
      input, kGcmMaxPlaintextBytes,
      "the sealed box holds at most " + size_text(kGcmMaxPlaintextBytes) + " bytes of plaintext");
  std::string box(KorvelSecurity::Aes256GcmSealSize(data.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmSeal(data.data(), data.count(), aad_bytes(aad),
                                                   count_of(aad), bytes_of(key.view()),
                                                   reinterpret_cast<unsigned char*>(box.data()));
  // The length serves only as the sign of failure; the box is written at the size computed above,
  // which depends on the plaintext's length alone.
  if (length < 0) fail_operation("sealing failed");
  io.write_result(box);
}

void open_box(const std::string& input, const SecretString& key, const std::string& aad,
              CommandIo& io) {
  const InputBytes box(input);
  // A box of exactly the overhead passes, being that of an empty plaintext. Anything shorter can't
  // hold both nonce and tag, and is refused before the plaintext's size is worked out from it.
  if (box.view().size() < kGcmBoxOverheadBytes)
    fail_operation(input_label(input) + ": not a box, which holds at least " +
                   std::to_string(kGcmBoxOverheadBytes) + " bytes (" +
                   std::to_string(box.view().size()) + " given)");
  SecretString plaintext(KorvelSecurity::Aes256GcmOpenSize(box.count()), '\0');
  const int length = KorvelSecurity::Aes256GcmOpen(
      box.data(), box.count(), aad_bytes(aad), count_of(aad), bytes_of(key.view()),
      reinterpret_cast<unsigned char*>(plaintext.data()));
  // One tag covers the key, the associated data and the box together, so the message can't say
  // which of them is wrong. The plaintext buffer is dropped here without being written.
  if (length < 0) fail_operation("wrong key or associated data, or a damaged box");
  io.write_result(plaintext.view());
}

using BoxStep = void (*)(const std::string& input, const SecretString& key, const std::string& aad,
                         CommandIo& io);

std::string sealed_name(const std::string& input) { return input + kBoxSuffix; }

std::string opened_name(const std::string& input) {
  // sizeof counts the terminating zero, so ".box" gives 5 - 1 = 4.
  const std::size_t suffix = sizeof kBoxSuffix - 1;
  // Without a slash rfind() returns npos, the largest value of its type, and adding 1 wraps it
  // round to 0.
  const std::size_t base = input.rfind('/') + 1;  // 0 without a folder
  // Something must be left of the file name once the suffix is gone. "dir/a.box" has 9 characters,
  // more than 4 + 4, and opens to "dir/a"; "dir/.box" has just 8 and is refused. This test must
  // stay first: it also keeps the subtraction in the next one from going below zero.
  if (input.size() <= base + suffix ||
      input.compare(input.size() - suffix, suffix, kBoxSuffix) != 0)
    fail_operation(input + ": not named FILE" + kBoxSuffix + ", so it has no name to open to");
  return input.substr(0, input.size() - suffix);
}

// Several files, as gzip takes them: each to its own output beside it, which must not exist
// yet (nothing here overwrites a file the user did not name); a failure is told and the
// next file done, and the command fails at the end.
void each_file(const GcmOptions& options, Secrecy secrecy,
               std::string (*output_of)(const std::string&), BoxStep step,
               const std::string& program) {
  if (!options.output.empty())
    fail_usage("-o takes one input; several files go each to a file of its own");
  bool reads_standard_input = false;
  // All names are checked before any file is worked on, so a usage error leaves no half of the
  // files done.
  for (const std::string& input : options.inputs) {
    if (is_standard_input(input))
      fail_usage("standard input has no name to write to; give it alone, with -o FILE");
    // "-" has been refused just above, so this notes a name that InputName finds to be standard
    // input all the same. The key and the associated data must then not be read from there.
    reads_standard_input = reads_standard_input || InputName(input).standard;
  }
  // Read once, outside the try below: a bad value ends the whole command before the first file,
  // and a value taken from standard input could not be read again for the next one.
  const std::string aad = options.aad.value(reads_standard_input, options.key);
  const SecretString key =
      options.key.hex_bytes(kGcmKeyBytes, reads_standard_input ? "the input" : "");
  bool failed = false;
  for (const std::string& input : options.inputs) {
    try {
      const std::string output = output_of(input);
      struct stat existing {};
      // lstat() looks at the name itself and not at what a link points to, so even a link that
      // leads nowhere counts as existing and is left alone.
      if (::lstat(output.c_str(), &existing) == 0)
        fail_operation(input + ": " + output + " exists already, not overwritten");
      // Made anew in each round, because a CommandIo opens and commits a single output.
      CommandIo io(input, output, secrecy);
      step(input, key, aad, io);
    } catch (const Failure& failure) {
      // Each line names its file: the input's own messages do ("cannot read f: ..."), the
      // others ("wrong key ...") get it in front.
      std::string message = failure.what();
      const std::string named = input + ": ";
      // For input "a", "a: b exists already" starts with the name and "cannot read a: ..." holds
      // it after a blank, so both stay as they are; "wrong key ..." becomes "a: wrong key ...".
      if (message.compare(0, named.size(), named) != 0 &&
          message.find(" " + named) == std::string::npos)
        message = named + message;
      std::cerr << program << ": " << printable(message) << "\n";
      failed = true;
    }
  }
  // Waits until the loop is over, so that one bad file still fails the command after the others
  // had their turn.
  if (failed) fail_reported();
}

std::string single_input(const GcmOptions& options) {
  return options.inputs.empty() ? std::string("-") : options.inputs.front();
}

// One box, from standard input or a file to -o; or several files, each beside itself.
void run(const GcmOptions& options, Secrecy secrecy, std::string (*output_of)(const std::string&),
         BoxStep step, const std::string& program) {
  // Only several files get names from output_of. A single one goes where -o says, or to standard
  // output, so sealing just "a" makes no "a.box" by itself.
  if (options.inputs.size() > 1) return each_file(options, secrecy, output_of, step, program);
  const std::string input = single_input(options);
  CommandIo io(input, options.output, secrecy);
  const std::string aad = options.aad.value(io, options.key);
  const SecretString key = options.key.hex_bytes(kGcmKeyBytes, io.input_reader());
  step(input, key, aad, io);
}

void seal(const GcmOptions& options) {
  run(options, Secrecy::kPublic, sealed_name, seal_box, "korvelsec gcm seal");
}

void open(const GcmOptions& options) {
  run(options, Secrecy::kSecret, opened_name, open_box, "korvelsec gcm open");
}

// The name does more than label the command: "seal" picks the help text about outputs, and the
// footer puts it after "korvelsec stream", so that command needs a subcommand of the same name.
CLI::App* add_box_command(CLI::App& parent, const std::string& name, const std::string& about,
                          std::shared_ptr<GcmOptions>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<GcmOptions>(*command);
  command
      ->add_option("FILE", options->inputs,
                   "Input file (standard input when absent or -); several files go each to " +
                       std::string(name == "seal" ? "FILE.box" : "its name without .box") +
                       ", never over an existing file")
      ->type_name("");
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
  gcm->footer("Make a key with: korvelsec key new --hex -o key.hex. A box is " +
              std::to_string(kGcmBoxOverheadBytes) +
              " bytes longer than its plaintext, and open refuses any changed byte before it "
              "writes anything. Seal at most 2^32 boxes under one key (the nonces are random). "
              "A box is sealed and opened whole in memory: for large files, pipes and data "
              "past that size, use korvelsec stream, which works in segments.");

  std::shared_ptr<GcmOptions> seal_options;
  add_box_command(*gcm, "seal", "Bytes (at most " + size_text(kGcmMaxPlaintextBytes) + ") to a box",
                  seal_options)
      ->callback([seal_options] { seal(*seal_options); });

  // Filled in by add_box_command() before the callback copies it, as the call before the arrow is
  // evaluated first.
  std::shared_ptr<GcmOptions> open_options;
  add_box_command(*gcm, "open",
                  "A box to its bytes, once its tag checks; written readable by the owner alone",
                  open_options)
      ->callback([open_options] { open(*open_options); });
}

}  // namespace korvelsec
