#include "codes/random_bytes.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>

#include "common/error_queue.h"

namespace korvel {
namespace {

bool openssl_random_bytes(unsigned char* out, std::size_t n) {
  const ErrorQueueGuard error_queue;
  while (n > 0) {
    const int chunk = n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace

bool random_bytes(unsigned char* out, std::size_t n) {
  while (n > 0) {
    // Large requests come back in parts, and a signal may interrupt one before any byte.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS || errno == EPERM) return openssl_random_bytes(out, n);
      return false;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace korvel
