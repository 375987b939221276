// SPDX-License-Identifier: Apache-2.0
// A fresh process that forbids getrandom before anything calls OpenSSL, as a sandboxed host
// does from its first instruction, then draws codes and seals and opens a token. Run by
// generator_fallback_test.cpp, which checks what it prints.
// Usage: sandboxed_draw ENOSYS|EPERM|EINTR|0 (the errno the filter answers; 0 makes getrandom
// return 0 bytes). Exit status 77: the filter cannot be installed here. A draw that never
// ends is cut short after a minute by SIGALRM, which the test sees as the child's death.
#include <KorvelSecurity.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "seccomp_filter.h"

namespace {

// Descriptors of this process open on /dev/urandom.
int urandom_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        std::strcmp(target, "/dev/urandom") == 0)
      ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* const name = argv[1];
  const int err = std::strcmp(name, "ENOSYS") == 0  ? ENOSYS
                  : std::strcmp(name, "EPERM") == 0 ? EPERM
                  : std::strcmp(name, "EINTR") == 0 ? EINTR
                  : std::strcmp(name, "0") == 0     ? 0
                                                    : -1;
  if (err < 0) return 2;
  if (!korvel_test::refuse_getrandom(err)) return 77;
  alarm(60);

  namespace ks = KorvelSecurity;
  const std::string code = ks::RandCode(8);
  const std::string long_code = ks::RandCode(5000);
  std::string salt;
  const std::string token = ks::QRCodeEncrypt("key text", "CODE1234", salt);
  const std::string opened = ks::QRCodeDecrypt("key text", salt, token);
  std::printf("code %s\nlong %s\nsalt %s\ntoken %s\nopened %s\nurandom_open %d\n", code.c_str(),
              long_code.c_str(), salt.c_str(), token.c_str(), opened.c_str(),
              urandom_descriptors());
  return 0;
}
