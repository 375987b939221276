// SPDX-License-Identifier: Apache-2.0
// Preloaded into sandboxed_draw by the generator test: /dev/urandom opens /dev/zero instead, as
// in a chroot whose maker put the wrong node under that name. Every caller in the process
// meets it, OpenSSL's own seeding included.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);

int redirected(const char* symbol, const char* path, int flags, mode_t mode) {
  const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol));
  if (real == nullptr) return -1;
  if (path != nullptr && std::strcmp(path, "/dev/urandom") == 0) path = "/dev/zero";
  return real(path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return redirected("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return redirected("open64", path, flags, mode);
}
