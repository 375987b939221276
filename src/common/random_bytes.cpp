// SPDX-License-Identifier: Apache-2.0
// The generator behind the random codes and the box's nonces, with the fallbacks a sandboxed
// host needs.
#include "common/random_bytes.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/error_queue.h"

namespace korvel {
namespace {

enum class Draw { kDone, kUnavailable, kFailed };

// A signal may interrupt a draw before its first byte, and the draw is then made again; but a
// filter can answer EINTR to every call, so only this many interruptions in a row, with no
// byte between them, are taken for signals.
constexpr int kInterruptionsInARow = 100;

// getrandom scales across threads as OpenSSL 3.0's generator does not. Advances out and n
// over what it filled, so that a fallback draws only the rest.
Draw from_getrandom(unsigned char*& out, std::size_t& n) {
  int interrupted = 0;
  while (n > 0) {
    // Large requests come back in parts, and a signal may interrupt one before any byte.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR && ++interrupted < kInterruptionsInARow) continue;
      return errno == ENOSYS || errno == EPERM ? Draw::kUnavailable : Draw::kFailed;
    }
    // The kernel never answers a request with no bytes; a seccomp filter returning errno 0
    // does, and asking again would get the same answer for ever. It forbids the call as
    // surely as one returning EPERM.
    if (got == 0) return Draw::kUnavailable;
    interrupted = 0;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return Draw::kDone;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The kernel's generator is the memory device 1,9 (urandom), or 1,8 (random), which the same
// kernels serve alike; any other node under the name, /dev/zero in a badly made chroot, would
// give bytes that are not random at all.
bool is_kernel_generator(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 &&
         (minor(status.st_rdev) == 9 || minor(status.st_rdev) == 8);
}

// A filter that forbids getrandom before OpenSSL has seeded makes RAND_bytes fail as well
// (OpenSSL 3.0 seeds from getrandom alone on current kernels), so the device is read here.
// Opened for this draw only; O_NOCTTY because a character device could be a terminal.
Draw from_urandom(unsigned char* out, std::size_t n) {
  const Descriptor device(open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (device.get() < 0 || fstat(device.get(), &status) != 0 || !is_kernel_generator(status))
    return Draw::kUnavailable;
  int interrupted = 0;
  while (n > 0) {
    const ssize_t got = read(device.get(), out, n);
    if (got < 0 && errno == EINTR && ++interrupted < kInterruptionsInARow) continue;
    if (got <= 0) return Draw::kFailed;  // an error, or an end a generator never has
    interrupted = 0;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return Draw::kDone;
}

Draw from_openssl(unsigned char* out, std::size_t n) {
  const ErrorQueueGuard error_queue;
  while (n > 0) {
    const int chunk = n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    if (RAND_bytes(out, chunk) != 1) return Draw::kFailed;
    out += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return Draw::kDone;
}

}  // namespace

bool random_bytes(unsigned char* out, std::size_t n) {
  Draw draw = from_getrandom(out, n);
  if (draw == Draw::kUnavailable) draw = from_urandom(out, n);
  if (draw == Draw::kUnavailable) draw = from_openssl(out, n);
  return draw == Draw::kDone;
}

}  // namespace korvel
