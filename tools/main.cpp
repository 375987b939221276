// SPDX-License-Identifier: Apache-2.0
// korvelsec: the KorvelSecurity library's formats on the command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <sstream>

#include "cleanup.h"
#include "commands.h"
#include "failure.h"
#include "nearest.h"
#include "options.h"
#include "output.h"
#include "sizes.h"

namespace korvelsec {

namespace {

// "korvelsec aes128 decrypt": the commands chosen so far, to say where a failure happened.
std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* command = &app;
  for (;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) return path;
    command = chosen.front();
    path += " " + command->get_name();
  }
}

// The first word that CLI11 could not place, said the way a person would: an unknown
// subcommand with the valid ones, an unknown option by itself, or a word too many. path is
// set to the command that could not place it. (CLI11's own message lists every such word,
// in reverse order.)
std::string extras_message(const CLI::App& app, std::string& path) {
  std::vector<const CLI::App*> chain{&app};
  while (!chain.back()->get_subcommands().empty())
    chain.push_back(chain.back()->get_subcommands().front());
  path = app.get_name();
  const CLI::App* culprit = chain.back();
  for (const CLI::App* command : chain) {
    if (command != &app) path += " " + command->get_name();
    if (!command->remaining(false).empty()) {
      culprit = command;
      break;
    }
  }
  const std::vector<std::string> words = culprit->remaining(false);
  if (words.empty()) return "unexpected arguments";
  const std::string word = words.front();
  const bool is_group = culprit->get_subcommands().empty() &&
                        !culprit->get_subcommands([](const CLI::App*) { return true; }).empty();
  if (word.size() > 1 && word[0] == '-') {
    const std::string option = word.substr(0, word.find('='));
    std::vector<std::string> known;
    for (const CLI::Option* candidate : culprit->get_options()) {
      for (const std::string& name : candidate->get_lnames()) known.push_back("--" + name);
      for (const std::string& name : candidate->get_snames()) known.push_back("-" + name);
    }
    const std::string meant = nearest_word(option, known);
    return "unknown option '" + option + "'" +
           (meant.empty() ? "" : "; did you mean '" + meant + "'?");
  }
  if (is_group) return "unknown subcommand '" + word + "'; expected " + subcommand_list(*culprit);
  return "unexpected argument '" + word + "'";
}

// One line: whatever a name in the message holds is shown escaped. None for a failure the
// command reported itself.
int report(const std::string& path, const std::string& message, int status) {
  if (message.empty()) return status;
  std::cerr << path << ": " << printable(message) << "\n";
  return status;
}

// --help and --version: their text, or the failure to write it (e.g. to a full disk).
int print_text(const std::string& path, const std::string& text) {
  try {
    write_output("-", text, Secrecy::kPublic);
  } catch (const Failure& failure) {
    return report(path, failure.what(), failure.status());
  }
  return kSuccess;
}

}  // namespace

namespace {

void add_commands(CLI::App& app) {
  add_base64_command(app);
  add_aes128_command(app);
  add_aes256_command(app);
  add_gcm_command(app);
  add_stream_command(app);
  add_digest_command(app);
  add_hmac_command(app);
  add_randcode_command(app);
  add_key_command(app);
  add_qr_command(app);
  add_help_command(app);
}

}  // namespace

}  // namespace korvelsec

int main(int argc, char** argv) {
  korvelsec::install_cleanup_handlers();
  CLI::App app("The KorvelSecurity library's formats on the command line", "korvelsec");
  app.set_version_flag("--version",
                       "korvelsec " KORVELSEC_VERSION
                       "\nLicense: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>");
  korvelsec::require_subcommand(app);
  try {
    korvelsec::add_commands(app);
    // Set after the commands were added, which would otherwise inherit it.
    app.footer(
        "Run 'korvelsec help COMMAND' or 'korvelsec COMMAND --help' for a command's options. "
        "Every --key also comes as --key-file FILE and --key-env VAR (an exported variable), "
        "which keep the key out of process lists. One input to a cipher holds at most " +
        korvelsec::size_text(korvelsec::kMaxInputBytes) +
        " bytes; base64, digest, hmac-sha256 and stream take any size.\n"
        "Exit status: 0 success, 1 the operation failed (wrong key, malformed input, a file "
        "that cannot be read or written), 2 usage error; hmac verify: 1 a MAC that does not "
        "match, 2 one it could not check.");
    if (argc >= 2 && std::string(argv[1]) == "help") {
      try {
        korvelsec::show_help(app, std::vector<std::string>(argv + 2, argv + argc));
      } catch (const korvelsec::Failure& failure) {
        return korvelsec::report("korvelsec help", failure.what(), failure.status());
      }
      return korvelsec::kSuccess;
    }
    app.parse(argc, argv);
    return korvelsec::kSuccess;
  } catch (const CLI::ExtrasError&) {
    std::string path;
    const std::string message = korvelsec::extras_message(app, path);
    return korvelsec::report(path, message, korvelsec::kUsageError);
  } catch (const CLI::ParseError& error) {
    // --help and --version arrive as "errors" with status 0.
    if (error.get_exit_code() == 0) {
      std::ostringstream text;
      app.exit(error, text, text);
      return korvelsec::print_text(korvelsec::command_path(app), text.str());
    }
    return korvelsec::report(korvelsec::command_path(app), error.what(), korvelsec::kUsageError);
  } catch (const korvelsec::Failure& failure) {
    return korvelsec::report(korvelsec::command_path(app), failure.what(), failure.status());
  } catch (const std::bad_alloc&) {
    return korvelsec::report(korvelsec::command_path(app), "out of memory",
                             korvelsec::kOperationFailed);
  } catch (const std::exception& error) {
    return korvelsec::report(korvelsec::command_path(app), error.what(),
                             korvelsec::kOperationFailed);
  }
}
