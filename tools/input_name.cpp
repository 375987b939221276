// SPDX-License-Identifier: Apache-2.0
#include "input_name.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace korvelsec {

// Decides whether a given name means standard input, by its spelling or by the file behind it, and
// keeps what stat found. An empty name fails first.
void refuse_empty_name(const std::string& name) {
  if (name.empty()) fail_operation(std::string("cannot read '': ") + std::strerror(ENOENT));
}

InputName::InputName(const std::string& given) : name(given) {
  refuse_empty_name(name);
  bool alias = false;
  for (const char* other : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
    alias = alias || name == other;
  struct stat standard_info {};
  const bool have_standard = ::fstat(STDIN_FILENO, &standard_info) == 0;
  if (alias) {
    standard = true;
    found = have_standard;
    info = standard_info;
    return;
  }
  found = ::stat(name.c_str(), &info) == 0;
  // Device and inode together identify a file, so a path to the very file redirected into standard
  // input counts as standard too. The comparison needs both stat calls to have succeeded.
  standard = found && have_standard && info.st_dev == standard_info.st_dev &&
             info.st_ino == standard_info.st_ino;
}

}  // namespace korvelsec
