// SPDX-License-Identifier: Apache-2.0
#include "aad_option.h"

#include "failure.h"
#include "input.h"
#include "input_name.h"
#include "sizes.h"

namespace korvelsec {

// CLI11 writes the arguments into text_ and file_ during parsing, so value() reads them only after
// the command line has been parsed.
AadOption::AadOption(CLI::App& command, const std::string& where) {
  CLI::Option* text =
      command.add_option("--aad", text_,
                         "Associated data: authenticated, not encrypted, not in the " + where +
                             "; the same text opens it");
  text->type_name("TEXT");
  CLI::Option* file =
      command.add_option("--aad-file", file_,
                         "Read the associated data from FILE of at most " +
                             std::to_string(kMaxAadFileBytes >> 20) + " MiB, - for standard input");
  file->type_name("FILE")->check(file_name("standard input"));
  // Giving both options is a parse error, which lets value() test file_ alone and never have to
  // rank one source above the other.
  text->excludes(file);
}

std::string AadOption::value(const CommandIo& io, const SecretOption& key) const {
  return value(io.input().standard, key);
}

std::string AadOption::value(bool input_reads_standard, const SecretOption& key) const {
  if (file_.empty()) return text_;
  const bool standard = InputName(file_).standard;
  if (standard && input_reads_standard)
    fail_usage("--aad-file " + file_ +
               ": the input reads standard input already; name a file for one of them");
  if (standard && key.reads_standard_input())
    fail_usage("--aad-file " + file_ + ": " + key.source() +
               " reads standard input already; name a file for one of them");
  const InputBytes aad(file_, kMaxAadFileBytes,
                       "--aad-file reads at most " + std::to_string(kMaxAadFileBytes) + " bytes (" +
                           std::to_string(kMaxAadFileBytes >> 20) + " MiB)");
  // The bytes are copied out because aad, which the view comes from, is destroyed on return.
  return std::string(aad.view());
}

// The pointer borrows aad's storage, so the string must outlive its use and stay unchanged
// meanwhile. The length has to be passed separately, as file data may contain zero bytes.
const unsigned char* aad_bytes(const std::string& aad) {
  return aad.empty() ? nullptr : reinterpret_cast<const unsigned char*>(aad.data());
}

}  // namespace korvelsec
