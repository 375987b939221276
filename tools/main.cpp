// korvelsec: the KorvelSecurity library's formats on the command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "commands.h"
#include "failure.h"
#include "options.h"

namespace {

using korvelsec::ExitStatus;

// "korvelsec aes128 decrypt": the commands chosen so far, to say where a failure happened.
std::string commandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* command = &app;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) return path;
    command = chosen.front();
    path += " " + command->get_name();
  }
}

int report(const CLI::App& app, const std::string& message, int status) {
  std::cerr << commandPath(app) << ": " << message << "\n";
  return status;
}

void addCommands(CLI::App& app) {
  korvelsec::addBase64Command(app);
  korvelsec::addAes128Command(app);
  korvelsec::addAes256Command(app);
  korvelsec::addDigestCommand(app);
  korvelsec::addHmacCommand(app);
  korvelsec::addRandcodeCommand(app);
  korvelsec::addQrCommand(app);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The KorvelSecurity library's formats on the command line", "korvelsec");
  app.set_version_flag("--version", "korvelsec " KORVELSEC_VERSION);
  korvelsec::requireSubcommand(app);
  try {
    addCommands(app);
    // Set after the commands were added, which would otherwise inherit it.
    app.footer(
        "Run 'korvelsec COMMAND --help' for a command's options. Every --key also comes as "
        "--key-file FILE and --key-env VAR, which keep the key out of process lists.\n"
        "Exit status: 0 success, 1 the operation failed (wrong key, malformed input, a file "
        "that cannot be read or written), 2 usage error.");
    app.parse(argc, argv);
    return korvelsec::kSuccess;
  } catch (const CLI::ParseError& error) {
    // --help and --version arrive as "errors" with status 0.
    if (error.get_exit_code() == 0) return app.exit(error);
    return report(app, error.what(), korvelsec::kUsageError);
  } catch (const korvelsec::Failure& failure) {
    return report(app, failure.what(), failure.status());
  } catch (const std::bad_alloc&) {
    return report(app, "out of memory", korvelsec::kOperationFailed);
  } catch (const std::exception& error) {
    return report(app, error.what(), korvelsec::kOperationFailed);
  }
}
