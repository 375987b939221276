// SPDX-License-Identifier: Apache-2.0
#include "quiet_terminal.h"

#include <unistd.h>

#include "cleanup.h"

namespace korvelsec {

namespace {

constexpr char kPrompt[] = "korvelsec: the secret (not echoed), then Enter: ";

// On the terminal itself, as ssh and gpg prompt, so that standard error sent to a log gets
// none of it; through standard error where the terminal was opened for reading only.
void say(int fd, const char* text, std::size_t length) {
  if (::write(fd, text, length) >= 0) return;
  const ssize_t ignored = ::write(STDERR_FILENO, text, length);
  static_cast<void>(ignored);
}

}  // namespace

QuietTerminal::QuietTerminal(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) return;
  struct termios quiet = saved_;
  // ECHONL too: not even the final Enter shows, as ssh's and gpg's prompts leave it to the
  // program; the line keeps being edited (ICANON) and ^C still interrupts (ISIG).
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  arm_terminal(fd_, saved_, quiet);
  // TCSAFLUSH: what was typed before the prompt, and echoed, is not taken as the secret.
  if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
    disarm_terminal();
    return;
  }
  quiet_ = true;
  say(fd_, kPrompt, sizeof kPrompt - 1);
}

QuietTerminal::~QuietTerminal() {
  if (!quiet_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  disarm_terminal();
  say(fd_, "\n", 1);  // the line the unechoed Enter did not end
}

}  // namespace korvelsec
