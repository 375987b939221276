#include <KorvelSecurity.h>

#include <limits>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "io.h"
#include "options.h"

namespace korvelsec {

namespace {

struct RandcodeOptions {
  int count = 0;
  std::string output;
};

void randcode(const RandcodeOptions& options) {
  const std::string code = KorvelSecurity::RandCode(options.count);
  if (code.empty()) failOperation("the random generator failed");
  writeOutput(options.output, code + "\n");
}

}  // namespace

void addRandcodeCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "randcode", "N random characters from 0-9 A-Z a-z (OpenSSL's cryptographic generator)");
  auto options = std::make_shared<RandcodeOptions>();
  command->add_option("N", options->count, "How many characters")
      ->required()
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  addOutputOption(*command, options->output);
  command->callback([options] { randcode(*options); });
}

}  // namespace korvelsec
