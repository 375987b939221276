// SPDX-License-Identifier: Apache-2.0
// What a signal may still do for the tool: remove the temporary output file it was writing,
// and turn a fault on a mapped input file into the tool's own one-line failure.
#ifndef KORVELSEC_CLEANUP_H
#define KORVELSEC_CLEANUP_H

#include <string>

namespace korvelsec {

// Installs the handlers: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and
// SIGUSR2 (those not ignored when the tool started) remove the armed temporary file and then
// end the process as the signal would; SIGBUS (a mapped input file that shrank) removes it
// too, prints the message set by set_bus_message and exits with status 1. SIGXFSZ is ignored,
// so a write past the file size limit fails with a message.
void install_cleanup_handlers();

// The temporary file named name in the folder open as dir_fd is what a signal removes, until
// disarm_temporary. Only one at a time. Called with those signals blocked (see SignalBlock), so
// that no signal finds a name whose file is not yet, or no longer, ours.
void arm_temporary(int dir_fd, const std::string& name);
void disarm_temporary();

// The line SIGBUS prints (a newline is added), e.g. "korvelsec digest md5: FILE: changed
// while being read".
void set_bus_message(const std::string& message);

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
