// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the test of its unnamed files on a machine without /proc and a
// kernel before 6.10: no name under /proc/self/fd links, and linkat(AT_EMPTY_PATH) is refused
// as those kernels refuse it without CAP_DAC_READ_SEARCH.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" int linkat(int old_dir, const char* old_name, int new_dir, const char* new_name,
                      int flags) {
  if ((flags & AT_EMPTY_PATH) != 0 || std::strncmp(old_name, "/proc/", 6) == 0) {
    errno = ENOENT;
    return -1;
  }
  using Linkat = int (*)(int, const char*, int, const char*, int);
  const auto next = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(old_dir, old_name, new_dir, new_name, flags);
}
