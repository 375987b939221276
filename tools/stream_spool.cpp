// SPDX-License-Identifier: Apache-2.0
#include "stream_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure.h"
#include "secret.h"

namespace korvelsec {

// Holds data in a temporary file that keeps no name, then copies it out from the beginning. The
// constructor asks for an unnamed file first and falls back to a named one, unlinked at once, only
// for the three errors it lists. Writes append at the descriptor's position, while replay reads by
// explicit offset and so needs no rewind.
PrivateSpool::PrivateSpool() {
  const char* folder = std::getenv("TMPDIR");
  folder_ = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail_system();
  // A file system without unnamed files: a private name, removed at once.
  std::string name = folder_ + "/.korvelsec-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail_system();
  ::unlink(name.c_str());
}

PrivateSpool::~PrivateSpool() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads errno, so call it directly after the failed system call.
void PrivateSpool::fail_system() const {
  fail_operation("cannot hold the opened stream in " + folder_ +
                 " until it checks: " + std::strerror(errno));
}

void PrivateSpool::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail_system();
    // A write may take only part: if 4096 of 10000 bytes went out, the loop continues with the
    // remaining 5904.
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PrivateSpool::replay(CommandIo& io) {
  SecretBuffer<1 << 20> piece;
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, piece.data(), piece.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_system();
    if (got == 0) return;
    io.write(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

}  // namespace korvelsec
