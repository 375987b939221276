// SPDX-License-Identifier: Apache-2.0
// Control of the wrapped OpenSSL calls (wrapped_calls.def) in the injection test program,
// which links the library's objects with -Wl,--wrap for each of them. Outside a Counting
// scope every wrapped call goes straight to OpenSSL; inside one, each call of this thread is
// counted and the fail_at-th fails without reaching OpenSSL: it returns the function's failure
// value and pushes an error onto OpenSSL's queue, as a failing OpenSSL call does.
#ifndef KORVEL_TESTS_INJECTION_H
#define KORVEL_TESTS_INJECTION_H

#include <openssl/err.h>

#include <cstddef>
#include <functional>
#include <string>

namespace korvel_inject {

// The reason code of an injected failure's error entry.
constexpr int kInjectedReason = ERR_R_INTERNAL_ERROR;

class Counting {
 public:
  // fail_at: the number of the call to fail, from 1; 0 fails none.
  explicit Counting(long fail_at = 0);
  ~Counting();
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;

  long calls() const;          // wrapped calls so far in this scope
  std::string failed() const;  // the name of the function that was failed, or ""
  std::string trace() const;   // the names of the calls so far, in order
};

// The name of the call failed in the open Counting scope, or "".
std::string failed_call();

// The generator's bytes: while a source is set, the wrapped generator calls (getrandom and
// RAND_bytes) that are not failed fill their buffers from it instead.
using ByteSource = std::function<void(unsigned char* out, std::size_t n)>;
class Generator {
 public:
  explicit Generator(ByteSource source);
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  long draws() const;  // generator calls served from the source so far
};

// The kernel's generator as hosts may meet it, while the scope is open: with refuse set,
// every getrandom call fails with that errno (ENOSYS for a kernel without it, EPERM under a
// seccomp filter); with at_most set, a getrandom call or a read of /dev/urandom returns no
// more than that many bytes; with interrupt set, every other one fails with EINTR, as when a
// signal arrives first; with urandom set, opening /dev/urandom opens that path instead ("" for
// a host without the device); with ends set, a read of the device finds its end (returns 0);
// with answers set, only that many calls are answered and every later one fails with EIO (with
// at_most, a draw that fails part-way).
struct Kernel {
  int refuse = 0;
  std::size_t at_most = 0;
  bool interrupt = false;
  const char* urandom = nullptr;
  bool ends = false;
  long answers = 0;
};
class KernelScope {
 public:
  explicit KernelScope(Kernel kernel);
  ~KernelScope();
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;
};

// What was done with /dev/urandom since the KernelScope opened: how often it was opened, the
// flags of the last open, how many of its descriptors are still open.
struct UrandomUse {
  long opens = 0;
  int flags = 0;
  long open_now = 0;
};
UrandomUse urandom_use();

}  // namespace korvel_inject

#endif
