// SPDX-License-Identifier: Apache-2.0
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cleanup.h"
#include "failure.h"
#include "quiet_terminal.h"

namespace korvelsec {

namespace {

[[noreturn]] void fail_system(const std::string& what) {
  fail_operation(what + ": " + std::strerror(errno));
}

[[noreturn]] void fail_too_large(const std::string& name, const std::string& limit_text) {
  fail_operation(input_label(name) + ": too large, " + limit_text);
}

// Reads until size bytes or the end; what was read.
std::size_t read_full(int fd, char* buffer, std::size_t size, const std::string& name) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_system("cannot read " + input_label(name));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Makes room in text for size bytes, wiping the buffer it leaves: a std::string's own growth
// would free its old buffer as it is (a SecretString's allocator wipes it, too).
template <typename Text>
void reserve_wiped(Text& text, std::size_t size) {
  if (size <= text.capacity()) return;
  Text bigger;
  bigger.reserve(std::max(size, 2 * text.capacity()));
  bigger.assign(text.data(), text.size());
  OPENSSL_cleanse(text.data(), text.capacity());
  text.swap(bigger);
}

// Appends the rest of the input to data, failing as soon as it would pass limit bytes in
// all: no read asks for more than one byte past it, so an endless input (/dev/zero, a pipe
// that never closes its end) costs at most limit + 1 bytes. Nothing is reserved before
// there is something to add, so a string already of the input's size stays as it is. The
// piece may hold a secret, so it is wiped on the way out.
template <typename Text>
void read_rest(int fd, Text& data, std::size_t limit, const std::string& name,
               const std::string& limit_text) {
  SecretBuffer<1 << 16> piece;
  for (;;) {
    const std::size_t room = limit - std::min(limit, data.size());
    const std::size_t want = room < piece.size() ? room + 1 : piece.size();
    const std::size_t got = read_full(fd, piece.data(), want, name);
    if (got > room) fail_too_large(name, limit_text);
    reserve_wiped(data, data.size() + got);
    data.append(piece.data(), got);
    if (got < want) return;
  }
}

// A regular file is read once into a string of its size, with room more bytes after it;
// anything else as read_rest reads, the room added after.
template <typename Text>
Text read_whole(const InputFd& fd, const std::string& name, std::size_t limit,
                const std::string& limit_text, std::size_t room = 0) {
  const long long remainder = fd.regular_remainder();
  if (remainder > 0 && static_cast<unsigned long long>(remainder) > limit)
    fail_too_large(name, limit_text);
  Text data;
  if (remainder > 0) {
    data.resize(static_cast<std::size_t>(remainder) + room);
    data.resize(read_full(fd.get(), data.data(), static_cast<std::size_t>(remainder), name));
    if (data.size() < static_cast<std::size_t>(remainder)) return data;
  }
  read_rest(fd.get(), data, limit, name, limit_text);  // a file that grew, or no file at all
  return data;
}

// A secret typed on a terminal, not echoed, as ssh and gpg take a passphrase: one line, which
// Enter ends (the line break is kept, as a file's final one would be).
SecretString read_typed_secret(int fd, const std::string& name, std::size_t limit,
                               const std::string& limit_text) {
  const QuietTerminal quiet(fd);
  SecretString line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_system("cannot read " + input_label(name));
    if (n == 0) break;
    if (line.size() == limit) fail_too_large(name, limit_text);
    reserve_wiped(line, line.size() + 1);
    line.push_back(c);
    if (c == '\n') break;
  }
  OPENSSL_cleanse(&c, sizeof c);
  return line;
}

}  // namespace

bool is_standard_input(const std::string& name) { return name == "-"; }

std::string input_label(const std::string& name) {
  return is_standard_input(name) ? "standard input" : name;
}

namespace {

int open_input(const std::string& name) {
  if (is_standard_input(name)) return STDIN_FILENO;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail_system("cannot read " + name);
  return fd;
}

}  // namespace

InputFd::InputFd(const std::string& name) : name_(name), fd_(open_input(name)) {}

InputFd::~InputFd() {
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

long long InputFd::regular_remainder() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail_system("cannot read " + input_label(name_));
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    fail_system("cannot read " + input_label(name_));
  }
  if (!S_ISREG(info.st_mode)) return -1;
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0 || position > info.st_size) return 0;
  return static_cast<long long>(info.st_size - position);
}

InputBytes::InputBytes(const std::string& name, std::size_t limit, const std::string& limit_text,
                       std::size_t room) {
  const InputFd fd(name);
  bytes_ = read_whole<SecretString>(fd, name, limit, limit_text, room);
  size_ = bytes_.size();
  reserve_wiped(bytes_, size_ + room);
  bytes_.resize(size_ + room);
}

const unsigned char* InputBytes::data() const {
  return reinterpret_cast<const unsigned char*>(bytes_.data());
}

unsigned char* InputBytes::in_place() { return reinterpret_cast<unsigned char*>(bytes_.data()); }

SecretString read_secret_input(const std::string& name, std::size_t limit,
                               const std::string& limit_text) {
  const InputFd fd(name);
  if (::isatty(fd.get()) == 1) return read_typed_secret(fd.get(), name, limit, limit_text);
  return read_whole<SecretString>(fd, name, limit, limit_text);
}

namespace {

constexpr std::size_t kPieceBytes = 3 << 16;  // whole 3-byte groups, and few calls

}  // namespace

InputStream::InputStream(const std::string& name) : name_(name), fd_(open_input(name)) {}

InputStream::~InputStream() {
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

std::string_view InputStream::next() {
  buffer_.resize(kPieceBytes);
  const std::size_t got = read_full(fd_, buffer_.data(), buffer_.size(), name_);
  return std::string_view(buffer_.data(), got);
}

const unsigned char* bytes_of(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

int count_of(std::string_view data) {
  if (data.size() > kMaxInputBytes) fail_operation("input too large for the library's int counts");
  return static_cast<int>(data.size());
}

}  // namespace korvelsec
