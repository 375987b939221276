// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the key tests: getrandom(2) as a kernel or a seccomp filter may
// answer it, chosen by KORVELSEC_GETRANDOM: "enosys" (a kernel without it), "zero" (a filter
// returning 0), "eio" (a failure no fallback should hide), "short" (at most 5 bytes a call).
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  const char* mode = std::getenv("KORVELSEC_GETRANDOM");
  if (mode != nullptr && std::strcmp(mode, "enosys") == 0) {
    errno = ENOSYS;
    return -1;
  }
  if (mode != nullptr && std::strcmp(mode, "zero") == 0) return 0;
  if (mode != nullptr && std::strcmp(mode, "eio") == 0) {
    errno = EIO;
    return -1;
  }
  if (mode != nullptr && std::strcmp(mode, "short") == 0 && length > 5) length = 5;
  return ::syscall(SYS_getrandom, buffer, length, flags);
}
