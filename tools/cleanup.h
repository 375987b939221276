// SPDX-License-Identifier: Apache-2.0
// What a signal may still do for the tool: remove the temporary output file it was writing,
// and give back a terminal's echo it had turned off.
#ifndef KORVELSEC_CLEANUP_H
#define KORVELSEC_CLEANUP_H

#include <termios.h>

#include <string>

namespace korvelsec {

// Installs the handlers: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and
// SIGUSR2 (those not ignored when the tool started) remove the armed temporary file, restore
// the armed terminal, and then end the process as the signal would. SIGXFSZ is ignored, so a
// write past the file size limit fails with a message.
void install_cleanup_handlers();

// The temporary file named name in the folder open as dir_fd is what a signal removes, until
// disarm_temporary. Only one at a time. Called with those signals blocked (see SignalBlock), so
// that no signal finds a name whose file is not yet, or no longer, ours.
void arm_temporary(int dir_fd, const std::string& name);
void disarm_temporary();

// The terminal open as fd has been given the settings quiet, and gets back saved when a
// signal ends the tool, until disarm_terminal. While armed, a stop (SIGTSTP, ^Z) gives it
// saved for as long as the tool is stopped, and quiet again once it is resumed.
void arm_terminal(int fd, const struct termios& saved, const struct termios& quiet);
void disarm_terminal();

// Blocks the signals that remove the temporary file, for its lifetime.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
};

}  // namespace korvelsec

#endif
