#include <KorvelSecurity.h>

#include <memory>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "io.h"
#include "options.h"

namespace korvelsec {

namespace {

using DigestFunction = std::string (*)(const std::string& data);

struct Algorithm {
  const char* name;
  const char* about;
  DigestFunction digest;
};

const Algorithm kAlgorithms[] = {
    {"md5", "MD5 (RFC 1321), 32 upper-case hex digits",
     [](const std::string& data) {
       return KorvelSecurity::Md5Digest(bytesOf(data), countOf(data));
     }},
    {"sha1", "SHA-1 (FIPS 180-4), 40 upper-case hex digits",
     [](const std::string& data) {
       return KorvelSecurity::Sha1Digest(bytesOf(data), countOf(data));
     }},
    {"sha256", "SHA-256 (FIPS 180-4), 64 lower-case hex digits",
     [](const std::string& data) { return KorvelSecurity::Sha256Encrypt(data); }},
};

struct DigestOptions {
  std::vector<std::string> inputs;
  std::string output;
};

std::string digestLine(const Algorithm& algorithm, const std::string& path) {
  const std::string digest = algorithm.digest(readInput(path));
  if (digest.empty()) failOperation(path + ": the digest could not be computed");
  return digest + "  " + (isStandardStream(path) ? "-" : path) + "\n";
}

// Like the *sum tools, an unreadable file does not stop the others; the lines of the readable
// ones still reach standard output, but an output file is written only when all were read.
void digestFiles(const Algorithm& algorithm, const DigestOptions& options) {
  const std::vector<std::string> inputs =
      options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
  std::string lines;
  std::string errors;
  for (const std::string& path : inputs) {
    try {
      lines += digestLine(algorithm, path);
    } catch (const Failure& failure) {
      errors += (errors.empty() ? "" : "; ") + std::string(failure.what());
    }
  }
  if (errors.empty() || isStandardStream(options.output)) writeOutput(options.output, lines);
  if (!errors.empty()) failOperation(errors);
}

struct HmacOptions {
  explicit HmacOptions(CLI::App& command) : key(command, "key", "TEXT", "MAC key text") {}
  KeyOption key;
  std::string input;
  std::string output;
};

void hmac(const HmacOptions& options) {
  const std::string key = options.key.value();
  const std::string mac = KorvelSecurity::HmacSHA256Encrypt(readInput(options.input), key);
  if (mac.empty()) failOperation("the MAC could not be computed");
  writeOutput(options.output, mac + "\n");
}

}  // namespace

void addDigestCommand(CLI::App& app) {
  CLI::App* digest = app.add_subcommand(
      "digest", "Message digests, one line per file: the digest, two spaces, the file name");
  requireSubcommand(*digest);
  for (const Algorithm& algorithm : kAlgorithms) {
    auto options = std::make_shared<DigestOptions>();
    CLI::App* command = digest->add_subcommand(algorithm.name, algorithm.about);
    command->add_option("FILE", options->inputs, "Files to digest (standard input when none, or -)")
        ->type_name("");
    addOutputOption(*command, options->output);
    command->callback([&algorithm, options] { digestFiles(algorithm, *options); });
  }
}

void addHmacCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "hmac-sha256", "HMAC-SHA256 (RFC 2104) of the input under a key, 64 lower-case hex digits");
  auto options = std::make_shared<HmacOptions>(*command);
  addInputArgument(*command, options->input);
  addOutputOption(*command, options->output);
  command->callback([options] { hmac(*options); });
}

}  // namespace korvelsec
