// SPDX-License-Identifier: Apache-2.0
#include <KorvelSecurity.h>

#include <limits>
#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "options.h"
#include "secret.h"

namespace korvelsec {

namespace {

struct RandcodeOptions {
  int count = 0;
  std::string output;
};

// N is at least 1 by the option's check, so an empty result can only mean failure. The output is
// set up after the draw, so a failed one leaves an existing file alone.
void randcode(const RandcodeOptions& options) {
  const LibraryString code(KorvelSecurity::RandCode(options.count));
  if (code.get().empty()) fail_operation("the random generator failed");
  CommandIo(options.output, Secrecy::kSecret).write_line(code.get());
}

}  // namespace

void add_randcode_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "randcode", "N random characters from 0-9 A-Z a-z (the kernel's getrandom generator)");
  auto options = std::make_shared<RandcodeOptions>();
  // The upper bound is that of the int handed to RandCode; the lower one keeps an empty code from
  // being a valid request.
  command->add_option("N", options->count, "How many characters")
      ->required()
      ->check(whole_number_in(1, std::numeric_limits<int>::max()));
  add_output_option(*command, options->output);
  command->footer("An output file is readable by its owner alone.");
  command->callback([options] { randcode(*options); });
}

}  // namespace korvelsec
