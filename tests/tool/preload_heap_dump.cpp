// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the wipe test: when the process ends, after main() returned and
// every object was destroyed, copies the heap's bytes to the file named by
// KORVELSEC_HEAP_DUMP, so the test can look there for a key or plaintext the tool left
// behind in freed memory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void copy_range(int out, unsigned long start, unsigned long end) {
  const char* p = reinterpret_cast<const char*>(start);
  std::size_t left = end - start;
  while (left > 0) {
    const ssize_t put = ::write(out, p, left);
    if (put <= 0) return;
    p += put;
    left -= static_cast<std::size_t>(put);
  }
}

// The [heap] and the anonymous writable mappings (large blocks, other arenas).
__attribute__((destructor)) void dump_heap() {
  const char* path = std::getenv("KORVELSEC_HEAP_DUMP");
  if (path == nullptr) return;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char line[512];
  while (out >= 0 && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    int name_at = 0;
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &name_at) < 3)
      continue;
    const char* name = line + name_at;
    const bool anonymous = *name == '\n' || *name == '\0';
    const bool heap = std::strncmp(name, "[heap]", 6) == 0;
    if (permissions[0] == 'r' && permissions[1] == 'w' && (heap || anonymous))
      copy_range(out, start, end);
  }
  std::fclose(maps);
  if (out >= 0) ::close(out);
}

}  // namespace
