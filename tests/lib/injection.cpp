// SPDX-License-Identifier: Apache-2.0
// The wrappers of wrapped_calls.def. The linker sends every call the library's objects make to
// NAME to __wrap_NAME, and __real_NAME is OpenSSL's function.
#include "injection.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace korvel_inject {
namespace {

struct State {
  bool counting = false;
  long fail_at = 0;
  long calls = 0;
  const char* failed = nullptr;
  std::string trace;
  ByteSource source;
  long draws = 0;
  Kernel kernel;
  long kernel_calls = 0;
  long kernel_answers = 0;
  UrandomUse urandom;
  int urandom_fd = -1;
};
State g_state;

// What a failed call does besides returning its failure value.
struct OpenSslError {
  explicit OpenSslError(int library) : lib(library) {}
  void operator()() const { ERR_raise(lib, kInjectedReason); }
  int lib;
};
struct NoReport {
  void operator()() const {}
};
struct SystemError {
  explicit SystemError(int error) : err(error) {}
  void operator()() const { errno = err; }
  int err;
};

// A wrapped call: counted when a Counting scope is open, failed when it is the chosen one,
// otherwise passed on to `real`.
template <typename R, typename Fail, typename Real>
R intercept(const char* name, Fail fail, R failure, Real&& real) {
  if (g_state.counting) {
    ++g_state.calls;
    if (!g_state.trace.empty()) g_state.trace += ' ';
    g_state.trace += name;
    if (g_state.calls == g_state.fail_at) {
      g_state.failed = name;
      fail();
      return failure;
    }
  }
  return std::forward<Real>(real)();
}

}  // namespace

Counting::Counting(long fail_at) {
  g_state.counting = true;
  g_state.fail_at = fail_at;
  g_state.calls = 0;
  g_state.failed = nullptr;
  g_state.trace.clear();
}
Counting::~Counting() { g_state.counting = false; }
long Counting::calls() const { return g_state.calls; }
std::string Counting::failed() const { return failed_call(); }
std::string failed_call() { return g_state.failed ? g_state.failed : ""; }
std::string Counting::trace() const { return g_state.trace; }

Generator::Generator(ByteSource source) {
  g_state.source = std::move(source);
  g_state.draws = 0;
}
Generator::~Generator() { g_state.source = nullptr; }
long Generator::draws() const { return g_state.draws; }

KernelScope::KernelScope(Kernel kernel) {
  g_state.kernel = kernel;
  g_state.kernel_calls = 0;
  g_state.kernel_answers = 0;
  g_state.urandom = UrandomUse();
}
KernelScope::~KernelScope() { g_state.kernel = Kernel(); }
UrandomUse urandom_use() { return g_state.urandom; }

}  // namespace korvel_inject

// The low-level hash entries count only where the objects call those functions (CMake defines
// KORVEL_WRAP_LOWLEVEL_HASHES then, and wraps them).
#ifdef KORVEL_WRAP_LOWLEVEL_HASHES
#define KORVEL_WRAP_LOWLEVEL KORVEL_WRAP
#else
#define KORVEL_WRAP_LOWLEVEL(...)
#endif

#define KORVEL_WRAP(R, name, failure, fail, params, args) extern "C" R __real_##name params;
#include "wrapped_calls.def"
#undef KORVEL_WRAP

namespace korvel_inject {
namespace {

// What a wrapped call that is not failed does: OpenSSL's function, except that the
// generator's draws come from the test's source when one is set.
template <auto Real>
struct Pass {
  template <typename... A>
  static auto call(A... a) {
    return Real(a...);
  }
};
// A draw from the kernel, by getrandom or by a read of /dev/urandom, as the Kernel says.
template <typename Real>
ssize_t kernel_draw(void* buf, size_t n, int refuse, Real&& real) {
  const Kernel& kernel = g_state.kernel;
  if (refuse != 0 || (kernel.interrupt && g_state.kernel_calls++ % 2 == 0)) {
    errno = refuse != 0 ? refuse : EINTR;
    return -1;
  }
  if (kernel.answers != 0 && g_state.kernel_answers++ >= kernel.answers) {
    errno = EIO;
    return -1;
  }
  if (kernel.at_most != 0 && n > kernel.at_most) n = kernel.at_most;
  if (!g_state.source) return real(n);
  ++g_state.draws;
  g_state.source(static_cast<unsigned char*>(buf), n);
  return static_cast<ssize_t>(n);
}

template <>
struct Pass<&__real_getrandom> {
  static ssize_t call(void* buf, size_t n, unsigned flags) {
    return kernel_draw(buf, n, g_state.kernel.refuse,
                       [&](size_t m) { return __real_getrandom(buf, m, flags); });
  }
};
template <>
struct Pass<&__real_RAND_bytes> {
  static int call(unsigned char* buf, int num) {
    if (!g_state.source) return __real_RAND_bytes(buf, num);
    ++g_state.draws;
    g_state.source(buf, static_cast<std::size_t>(num));
    return 1;
  }
};

}  // namespace
}  // namespace korvel_inject

#define KORVEL_WRAP(R, name, failure, fail, params, args)                                      \
  extern "C" R __wrap_##name params {                                                          \
    return korvel_inject::intercept(#name, korvel_inject::fail, static_cast<R>(failure), [&] { \
      return korvel_inject::Pass<&__real_##name>::call args;                                   \
    });                                                                                        \
  }
#include "wrapped_calls.def"
#undef KORVEL_WRAP

// The device is reached through open, read and close, wrapped by hand: they are not OpenSSL's,
// and the calls of the test program and of GoogleTest pass through untouched.
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" ssize_t __real_read(int fd, void* buf, size_t n);
extern "C" int __real_close(int fd);

extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, unsigned));
    va_end(args);
  }
  using korvel_inject::g_state;
  if (std::strcmp(path, "/dev/urandom") != 0) return __real_open(path, flags, mode);
  const char* redirect = g_state.kernel.urandom;
  const int fd = __real_open(redirect != nullptr ? redirect : path, flags, mode);
  ++g_state.urandom.opens;
  g_state.urandom.flags = flags;
  if (fd >= 0) {
    ++g_state.urandom.open_now;
    g_state.urandom_fd = fd;
  }
  return fd;
}

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
  using korvel_inject::g_state;
  if (fd != g_state.urandom_fd) return __real_read(fd, buf, n);
  if (g_state.kernel.ends) return 0;
  return korvel_inject::kernel_draw(buf, n, 0, [&](size_t m) { return __real_read(fd, buf, m); });
}

// Under injection every OpenSSL call may fail, a kept context's pass under its held key too,
// which the library trusts only of the built-in default provider (cipher/cipher_slot.h): so
// every provider is named as one it does not know here, and every call takes its error-queue
// mark, which keeps the queue exact whichever call is failed.
extern "C" const char* __wrap_OSSL_PROVIDER_get0_name(const OSSL_PROVIDER*) { return "injected"; }

extern "C" int __wrap_close(int fd) {
  using korvel_inject::g_state;
  if (fd == g_state.urandom_fd) {
    --g_state.urandom.open_now;
    g_state.urandom_fd = -1;
  }
  return __real_close(fd);
}
