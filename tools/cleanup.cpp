// SPDX-License-Identifier: Apache-2.0
#include "cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace korvelsec {

namespace {

// Read by the handlers, so plain fixed buffers: a handler may not allocate.
constexpr std::size_t kNameRoom = 256;
volatile sig_atomic_t temporary_dir = -1;  // -1: nothing armed
char temporary_name[kNameRoom];
char bus_message[1024] = "korvelsec: an input file changed while being read\n";
std::size_t bus_message_length = std::strlen(bus_message);

void remove_temporary() {
  const int dir = temporary_dir;
  if (dir >= 0) ::unlinkat(dir, temporary_name, 0);
}

// SA_RESETHAND has restored the default action, so raising the signal again, once this
// handler returns and unblocks it, ends the process the way the signal would have.
void on_interrupt(int signal_number) {
  remove_temporary();
  ::raise(signal_number);
}

void on_bus_error(int) {
  remove_temporary();
  const ssize_t ignored = ::write(STDERR_FILENO, bus_message, bus_message_length);
  static_cast<void>(ignored);
  ::_exit(1);
}

// The signals whose default action ends the process without a core dump worth keeping, and
// which a terminal, a shell, a pipe or a timer may send to the tool mid-write.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                               SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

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
  install(SIGBUS, on_bus_error, 0);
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

void set_bus_message(const std::string& message) {
  const std::size_t length =
      message.size() < sizeof bus_message - 2 ? message.size() : sizeof bus_message - 2;
  std::memcpy(bus_message, message.data(), length);
  bus_message[length] = '\n';
  bus_message_length = length + 1;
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
