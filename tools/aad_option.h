// SPDX-License-Identifier: Apache-2.0
// --aad TEXT and --aad-file FILE: the associated data of the ciphers that take one (gcm,
// stream), read the same way by each.
#ifndef KORVELSEC_AAD_OPTION_H
#define KORVELSEC_AAD_OPTION_H

#include <CLI/CLI.hpp>
#include <string>

#include "command_io.h"
#include "options.h"

namespace korvelsec {

// Associated data names what a box or a stream belongs to (a header, a record's key, a
// version): far less than the data itself, which is where bulk goes. The bound keeps a
// wrong name (/dev/zero, a disk image) from costing memory before it is refused, as the key
// files' does, yet sits far above any label; the library itself takes up to its int counts.
inline constexpr std::size_t kMaxAadFileBytes = std::size_t{64} << 20;

// CLI11 binds to the members, so an AadOption must stay where it was added.
class AadOption {
 public:
  // where completes "not in the ..." in --aad's help ("box", "stream").
  AadOption(CLI::App& command, const std::string& where);
  AadOption(const AadOption&) = delete;
  AadOption& operator=(const AadOption&) = delete;

  // The associated data, empty when neither option is given. --aad-file may share standard
  // input with neither io's input nor the key: one of them would take all of it and the
  // other find it empty, and the result would say nothing of its data (a usage error, before
  // anything is read). A file past kMaxAadFileBytes fails with status 1, refused as the key
  // files are: by its size before it is read, or at the first byte past it.
  std::string value(const CommandIo& io, const SecretOption& key) const;
  // The same, for a command whose inputs are several: input_reads_standard when one of them
  // reads standard input.
  std::string value(bool input_reads_standard, const SecretOption& key) const;

 private:
  std::string text_;
  std::string file_;
};

// The library's pointer for associated data: null for none.
const unsigned char* aad_bytes(const std::string& aad);

}  // namespace korvelsec

#endif
