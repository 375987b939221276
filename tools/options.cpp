#include "options.h"

#include <cstdlib>

#include "failure.h"
#include "io.h"

namespace korvelsec {

KeyOption::KeyOption(CLI::App& command, const std::string& name, const std::string& typeName,
                     const std::string& what)
    : name_(name) {
  const std::string flag = "--" + name;
  textOption_ = command.add_option(
      flag, text_,
      "The " + what + " (visible in process lists: prefer " + flag + "-file or " + flag + "-env)");
  textOption_->type_name(typeName);
  fileOption_ = command.add_option(
      flag + "-file", file_, "Read the " + what + " from FILE (one final line break is dropped)");
  fileOption_->type_name("FILE");
  variableOption_ = command.add_option(flag + "-env", variable_,
                                       "Take the " + what + " from environment variable VAR");
  variableOption_->type_name("VAR");
  textOption_->excludes(fileOption_)->excludes(variableOption_);
  fileOption_->excludes(variableOption_);
}

std::string KeyOption::value() const {
  if (textOption_->count() > 0) return text_;
  if (fileOption_->count() > 0) return withoutFinalLineBreak(readInput(file_));
  if (variableOption_->count() > 0) {
    const char* value = std::getenv(variable_.c_str());
    if (value == nullptr)
      failUsage(flag() + "-env: environment variable " + variable_ + " is not set");
    return value;
  }
  failUsage(flag() + ", " + flag() + "-file or " + flag() + "-env is required");
}

void requireSubcommand(CLI::App& group) {
  group.callback([&group] {
    if (!group.get_subcommands().empty()) return;
    std::string names;
    for (const CLI::App* command : group.get_subcommands([](CLI::App*) { return true; }))
      names += (names.empty() ? "" : ", ") + command->get_name();
    failUsage("expected one of: " + names);
  });
}

void addInputArgument(CLI::App& command, std::string& path) {
  command.add_option("FILE", path, "Input file (standard input when absent or -)")->type_name("");
}

void addOutputOption(CLI::App& command, std::string& path) {
  command.add_option("-o,--output", path, "Write the result to FILE (standard output by default)")
      ->type_name("FILE");
}

void addHexFlag(CLI::App& command, bool& asHex) {
  command.add_flag("--hex", asHex, "Write the binary result as hex text");
}

}  // namespace korvelsec
