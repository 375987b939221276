// SPDX-License-Identifier: Apache-2.0
// The generator behind the random codes, with the fallbacks a sandboxed host needs.
#include "codes/random_bytes.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/error_queue.h"

namespace korvel {
namespace {

enum class Draw { kDone, kUnavailable, kFailed };

// getrandom scales across threads as OpenSSL 3.0's generator does not. Advances out and n
// over what it filled, so that a fallback draws only the rest.
Draw from_getrandom(unsigned char*& out, std::size_t& n) {
  while (n > 0) {
    // Large requests come back in parts, and a signal may interrupt one before any byte.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == ENOSYS || errno == EPERM ? Draw::kUnavailable : Draw::kFailed;
    }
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

// A filter that forbids getrandom before OpenSSL has seeded makes RAND_bytes fail as well
// (OpenSSL 3.0 seeds from getrandom alone on current kernels), so the device is read here.
// Opened for this draw only; O_NOCTTY because a character device could be a terminal.
Draw from_urandom(unsigned char* out, std::size_t n) {
  const Descriptor device(open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (device.get() < 0 || fstat(device.get(), &status) != 0 || !S_ISCHR(status.st_mode))
    return Draw::kUnavailable;
  while (n > 0) {
    const ssize_t got = read(device.get(), out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Draw::kFailed;  // an error, or an end a generator never has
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
