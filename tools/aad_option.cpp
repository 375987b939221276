// SPDX-License-Identifier: Apache-2.0
#include "aad_option.h"

#include "failure.h"
#include "input.h"
#include "sizes.h"

namespace korvelsec {

AadOption::AadOption(CLI::App& command, const std::string& where) {
  CLI::Option* text =
      command.add_option("--aad", text_,
                         "Associated data: authenticated, not encrypted, not in the " + where +
                             "; the same text opens it");
  text->type_name("TEXT");
  CLI::Option* file = command.add_option("--aad-file", file_, "Read the associated data from FILE");
  file->type_name("FILE");
  text->excludes(file);
}

std::string AadOption::value(const CommandIo& io) const { return value(io.input().standard); }

std::string AadOption::value(bool input_reads_standard) const {
  if (file_.empty()) return text_;
  if (input_reads_standard && InputName(file_).standard)
    fail_usage("--aad-file " + file_ +
               ": the input reads standard input already; name a file for one of them");
  std::string aad = read_input_string(file_);
  if (aad.size() > kMaxInputBytes)
    fail_operation(input_label(file_) + ": associated data holds at most " +
                   size_text(kMaxInputBytes) + " bytes");
  return aad;
}

const unsigned char* aad_bytes(const std::string& aad) {
  return aad.empty() ? nullptr : reinterpret_cast<const unsigned char*>(aad.data());
}

}  // namespace korvelsec
