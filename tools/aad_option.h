// SPDX-License-Identifier: Apache-2.0
// --aad TEXT and --aad-file FILE: the associated data of the ciphers that take one (gcm,
// stream), read the same way by each.
#ifndef KORVELSEC_AAD_OPTION_H
#define KORVELSEC_AAD_OPTION_H

#include <CLI/CLI.hpp>
#include <string>

#include "command_io.h"

namespace korvelsec {

// CLI11 binds to the members, so an AadOption must stay where it was added.
class AadOption {
 public:
  // where completes "not in the ..." in --aad's help ("box", "stream").
  AadOption(CLI::App& command, const std::string& where);
  AadOption(const AadOption&) = delete;
  AadOption& operator=(const AadOption&) = delete;

  // The associated data, empty when neither option is given. --aad-file may not share
  // standard input with io's input (a usage error); a file past the library's input limit
  // fails with status 1.
  std::string value(const CommandIo& io) const;
  // The same, for a command whose inputs are several: input_reads_standard when one of them
  // reads standard input.
  std::string value(bool input_reads_standard) const;

 private:
  std::string text_;
  std::string file_;
};

// The library's pointer for associated data: null for none.
const unsigned char* aad_bytes(const std::string& aad);

}  // namespace korvelsec

#endif
