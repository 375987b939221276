// Options that several commands share, so each reads and documents them the same way.
#ifndef KORVELSEC_OPTIONS_H
#define KORVELSEC_OPTIONS_H

#include <CLI/CLI.hpp>
#include <string>

namespace korvelsec {

// A secret given one of three ways: --NAME TEXT, --NAME-file FILE or --NAME-env VAR.
// Text on the command line shows up in process lists; the other two keep it out of them.
// CLI11 binds to the members, so a KeyOption must stay where it was constructed.
class KeyOption {
 public:
  // typeName is shown in --help ("TEXT", "64HEX"), what completes "The ..." and "Read the ...".
  KeyOption(CLI::App& command, const std::string& name, const std::string& typeName,
            const std::string& what);
  KeyOption(const KeyOption&) = delete;
  KeyOption& operator=(const KeyOption&) = delete;

  // The secret as given; a usage error when none of the three options was.
  std::string value() const;
  // "--NAME", for messages about the value.
  std::string flag() const { return "--" + name_; }

 private:
  std::string name_;
  std::string text_, file_, variable_;
  CLI::Option* textOption_;
  CLI::Option* fileOption_;
  CLI::Option* variableOption_;
};

// Makes a command that only groups others (base64, aes128, digest, qr) need one of them.
// Unlike CLI11's own requirement, an unknown word is reported as such and not as a missing
// subcommand.
void requireSubcommand(CLI::App& group);

// The optional FILE argument: the data to work on, standard input when absent or "-".
void addInputArgument(CLI::App& command, std::string& path);

// -o FILE: where the result goes, standard output by default.
void addOutputOption(CLI::App& command, std::string& path);

// --hex: a binary result as hex text instead of raw bytes.
void addHexFlag(CLI::App& command, bool& asHex);

}  // namespace korvelsec

#endif
