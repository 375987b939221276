// SPDX-License-Identifier: Apache-2.0
// A terminal that does not echo what is typed, while a secret is read from it.
#ifndef KORVELSEC_QUIET_TERMINAL_H
#define KORVELSEC_QUIET_TERMINAL_H

#include <termios.h>

namespace korvelsec {

// Turns echo off on the terminal open as fd, for its lifetime, as ssh and gpg do for a
// passphrase, and asks for the secret on it; its settings come back on every
// way out: the end of the read, a failure, a signal that ends the tool (see cleanup.h), and
// a stop (^Z), after which a resumed tool turns echo off again.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd);
  ~QuietTerminal();
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  int fd_;
  bool quiet_ = false;
  struct termios saved_ {};
};

}  // namespace korvelsec

#endif
