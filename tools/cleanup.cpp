// SPDX-License-Identifier: Apache-2.0
#include "cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvelsec {

namespace {

// Read by the handlers, so plain fixed buffers: a handler may not allocate.
constexpr std::size_t kNameRoom = 256;
volatile sig_atomic_t temporary_dir = -1;  // -1: nothing armed
char temporary_name[kNameRoom];
volatile sig_atomic_t terminal_fd = -1;  // -1: no terminal armed
struct termios terminal_saved;
struct termios terminal_quiet;

void remove_temporary() {
  const int dir = temporary_dir;
  if (dir >= 0) ::unlinkat(dir, temporary_name, 0);
}

void restore_terminal() {
  const int fd = terminal_fd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &terminal_saved);
}

// SA_RESETHAND has restored the default action, so raising the signal again, once this
// handler returns and unblocks it, ends the process the way the signal would have.
void on_interrupt(int signal_number) {
  remove_temporary();
  restore_terminal();
  ::raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// The stop itself happens here, with the default action and the signal unblocked; the
// handler returns once the tool is resumed, to a terminal it makes quiet again.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  install(signal_number, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  install(signal_number, on_stop, 0);
  const int fd = terminal_fd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &terminal_quiet);
  errno = saved_errno;
}

// The signals whose default action ends the process without a core dump worth keeping, and
// which a terminal, a shell, a pipe or a timer may send to the tool mid-write.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                               SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// A signal the tool was started with ignored (nohup's SIGHUP, a shell's SIGPIPE) stays so.
bool ignored(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterrupts) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void install_cleanup_handlers() {
  for (const int signal_number : kInterrupts)
    if (!ignored(signal_number))
      install(signal_number, on_interrupt, static_cast<int>(SA_RESETHAND));
  // Past a file size limit (ulimit -f) the write fails with EFBIG and the tool says so,
  // cleaning up, instead of dying of the signal with a temporary file left behind.
  install(SIGXFSZ, SIG_IGN, 0);
}

void arm_temporary(int dir_fd, const std::string& name) {
  const std::size_t length = name.size() < kNameRoom - 1 ? name.size() : kNameRoom - 1;
  std::memcpy(temporary_name, name.data(), length);
  temporary_name[length] = '\0';
  temporary_dir = dir_fd;
}

void disarm_temporary() { temporary_dir = -1; }

void arm_terminal(int fd, const struct termios& saved, const struct termios& quiet) {
  terminal_saved = saved;
  terminal_quiet = quiet;
  terminal_fd = fd;
  // A stop the shell asked to be ignored (a job without job control) stays so.
  if (!ignored(SIGTSTP)) install(SIGTSTP, on_stop, 0);
}

void disarm_terminal() {
  terminal_fd = -1;
  if (!ignored(SIGTSTP)) install(SIGTSTP, SIG_DFL, 0);
}

SignalBlock::SignalBlock() {
  const sigset_t set = interrupt_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

SignalBlock::~SignalBlock() {
  const sigset_t set = interrupt_signals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace korvelsec
