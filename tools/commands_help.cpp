// SPDX-License-Identifier: Apache-2.0
// korvelsec help [COMMAND [SUBCOMMAND]]: what --help on that command prints.
#include "commands.h"
#include "failure.h"
#include "options.h"
#include "output.h"

namespace korvelsec {

void show_help(CLI::App& app, const std::vector<std::string>& words) {
  const CLI::App* command = &app;
  std::string prefix;
  for (const std::string& word : words) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; }))
      if (sub->get_name() == word) next = sub;
    if (next == nullptr) {
      if (command->get_subcommands([](const CLI::App*) { return true; }).empty())
        fail_usage("'" + command->get_name() + "' has no subcommands, so no '" + word + "'");
      fail_usage("unknown command '" + word + "'; expected " + subcommand_list(*command));
    }
    prefix += (prefix.empty() ? "" : " ") + command->get_name();
    command = next;
  }
  write_output("-", command->help(prefix), Secrecy::kPublic);
}

void add_help_command(CLI::App& app) {
  CLI::App* help =
      app.add_subcommand("help", "Show the help of the tool, or of COMMAND [SUBCOMMAND]");
  // Listed here for the help and the lists of commands; main() takes "help" and its words
  // before CLI11 does, which would read a command's name as that command.
  help->allow_extras();
  help->callback([&app, help] { show_help(app, help->remaining()); });
}

}  // namespace korvelsec
