// SPDX-License-Identifier: Apache-2.0
// File names in messages as GNU coreutils quotes them, so that the tool's messages match theirs
// where it stands in for one of them (digest --check for sha256sum -c).
#ifndef KORVELSEC_SHELL_QUOTE_H
#define KORVELSEC_SHELL_QUOTE_H

#include <string>
#include <string_view>

namespace korvelsec {

// The name as coreutils' messages give it in the C locale: as it is when the shell would
// read it back unchanged, else quoted for the shell ('a b', "it's", 'a'$'\n''b'), a colon
// quoted too so that it cannot pass for the message's own separator. Bytes outside printable
// ASCII are escaped in $'...', so a name never reaches the terminal as a control sequence.
std::string shell_quoted(std::string_view name);

}  // namespace korvelsec

#endif
