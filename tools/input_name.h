// SPDX-License-Identifier: Apache-2.0
// A name a command reads from, asked once whether it stands for standard input.
#ifndef KORVELSEC_INPUT_NAME_H
#define KORVELSEC_INPUT_NAME_H

#include <sys/stat.h>

#include <string>

namespace korvelsec {

// What a name the command line gives for an input is, settled by one stat when the command
// starts: whether it stands for standard input ("-", /dev/stdin, /dev/fd/0, /proc/self/fd/0,
// or any name of the file descriptor 0 reads), and which file it is, so that an output can
// refuse to overwrite it. An empty name fails the command, as refuse_empty_name says.
struct InputName {
  explicit InputName(const std::string& name);

  std::string name;
  bool standard = false;  // reads standard input
  bool found = false;     // info holds the file's identity
  struct stat info {};
};

// Fails (status 1) for an empty name, as cat and md5sum fail for '': no file has that name,
// and reading standard input instead would take an unset "$FILE" for "-".
void refuse_empty_name(const std::string& name);

}  // namespace korvelsec

#endif
