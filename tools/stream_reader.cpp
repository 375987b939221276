// SPDX-License-Identifier: Apache-2.0
#include "stream_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace korvelsec {

// Reads a command's input either in sequence or at offsets. For a regular file the constructor
// records the bytes left and the starting position, which read_at adds to each offset. For other
// inputs it makes a pipe instead, which read polls together with the input. A byte that stop
// writes there is never taken out, so the waiting read and each later one fail.
StreamReader::StreamReader(const std::string& name, Access access)
    : label_(input_label(name)), fd_(name) {
  const long long remainder = fd_.regular_remainder();
  if (remainder >= 0) {
    remainder_ = static_cast<std::uint64_t>(remainder);
    start_ = static_cast<std::uint64_t>(::lseek(fd_.get(), 0, SEEK_CUR));
    // A larger read-ahead keeps a reader from start to end ahead; one that seeks wants none
    // of the segments it skips.
    ::posix_fadvise(fd_.get(), 0, 0,
                    access == Access::kInOrder ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  } else if (::pipe2(wake_, O_CLOEXEC) != 0) {  // a regular file never waits
    fail_read();
  }
}

StreamReader::~StreamReader() {
  for (const int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void StreamReader::fail_read() const {
  fail_operation("cannot read " + label_ + ": " + std::strerror(errno));
}

std::size_t StreamReader::read(unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    if (wake_[0] >= 0) {
      pollfd waits[2] = {{fd_.get(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        fail_read();
      }
      // Tested before the input is read, so a stop wins even when data is ready too.
      if (waits[1].revents != 0) fail_operation("reading " + label_ + " stopped");
    }
    const ssize_t n = ::read(fd_.get(), buffer + got, size - got);
    // On EAGAIN a non-blocking input goes back to the poll above, keeping the bytes already got.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) fail_read();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::size_t StreamReader::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the file position alone. With start_ 100, offset 4096 and 1000 bytes already
    // got, the next call reads at 5196.
    const ssize_t n =
        ::pread(fd_.get(), buffer + got, size - got, static_cast<off_t>(start_ + offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_read();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void StreamReader::stop() {
  // A regular file has no wake pipe, so there is nothing to signal.
  if (wake_[1] < 0) return;
  const char byte = 0;
  while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace korvelsec
