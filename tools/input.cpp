// SPDX-License-Identifier: Apache-2.0
#include "input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cleanup.h"
#include "failure.h"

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

// A regular file is read once into a string of its size; anything else as read_rest reads.
template <typename Text>
Text read_whole(const std::string& name, std::size_t limit, const std::string& limit_text) {
  const InputFd fd(name);
  const long long remainder = fd.regular_remainder();
  if (remainder > 0 && static_cast<unsigned long long>(remainder) > limit)
    fail_too_large(name, limit_text);
  Text data;
  if (remainder > 0) {
    data.resize(static_cast<std::size_t>(remainder));
    data.resize(read_full(fd.get(), data.data(), data.size(), name));
    if (data.size() < static_cast<std::size_t>(remainder)) return data;
  }
  read_rest(fd.get(), data, limit, name, limit_text);  // a file that grew, or no file at all
  return data;
}

}  // namespace

bool is_standard_input(const std::string& name) { return name.empty() || name == "-"; }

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

InputBytes::InputBytes(const std::string& name, std::size_t limit, const std::string& limit_text) {
  const InputFd fd(name);
  const long long remainder = fd.regular_remainder();
  if (remainder > 0 && static_cast<unsigned long long>(remainder) > limit)
    fail_too_large(name, limit_text);
  // Not a regular file, or one that says it is empty: a file in /proc or /sys holds what
  // it says only when read, and no mapping has zero bytes.
  if (remainder <= 0) {
    read_rest(fd.get(), read_, limit, name, limit_text);
    view_ = read_;
    return;
  }

  // A mapping starts at a page boundary; standard input may stand anywhere in its file.
  const off_t position = ::lseek(fd.get(), 0, SEEK_CUR);
  const long page = ::sysconf(_SC_PAGESIZE);
  const off_t start = position - position % page;
  const auto skip = static_cast<std::size_t>(position - start);
  map_length_ = static_cast<std::size_t>(remainder) + skip;
  set_bus_message("korvelsec: " + printable(input_label(name)) +
                  ": the file shrank while being read");
  map_ = ::mmap(nullptr, map_length_, PROT_READ, MAP_PRIVATE, fd.get(), start);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    fail_system("cannot read " + input_label(name));
  }
  ::madvise(map_, map_length_, MADV_SEQUENTIAL);
  // The bytes count as read: a shared descriptor (`{ korvelsec digest md5; wc -c; } < f`)
  // goes on after them.
  if (::lseek(fd.get(), position + static_cast<off_t>(remainder), SEEK_SET) < 0)
    fail_system("cannot read " + input_label(name));
  view_ =
      std::string_view(static_cast<const char*>(map_) + skip, static_cast<std::size_t>(remainder));
}

InputBytes::~InputBytes() {
  if (map_ != nullptr) ::munmap(map_, map_length_);
}

const unsigned char* InputBytes::data() const {
  return reinterpret_cast<const unsigned char*>(view_.data());
}

std::string read_input_string(const std::string& name) {
  return read_whole<std::string>(name, std::string().max_size(), input_limit_text());
}

SecretString read_secret_input(const std::string& name, std::size_t limit,
                               const std::string& limit_text) {
  return read_whole<SecretString>(name, limit, limit_text);
}

namespace {

constexpr std::size_t kWindowBytes = 1 << 20;
constexpr std::size_t kReadBytes = 3 << 14;  // whole 3-byte groups, and in cache

}  // namespace

InputStream::InputStream(const std::string& name) : name_(name), fd_(open_input(name)) {
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    // Windows start at page boundaries: standard input may stand anywhere in its file.
    if (position == 0) mapped_end_ = static_cast<long long>(info.st_size);
  }
  if (mapped_end_ > 0)
    set_bus_message("korvelsec: " + printable(input_label(name)) +
                    ": the file shrank while being read");
}

InputStream::~InputStream() {
  unmap();
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

void InputStream::unmap() {
  if (window_ != nullptr) ::munmap(window_, window_length_);
  window_ = nullptr;
}

std::string_view InputStream::next() {
  unmap();
  if (offset_ < mapped_end_) {
    window_length_ = static_cast<std::size_t>(
        std::min<long long>(static_cast<long long>(kWindowBytes), mapped_end_ - offset_));
    window_ = ::mmap(nullptr, window_length_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_,
                     static_cast<off_t>(offset_));
    if (window_ == MAP_FAILED) {
      window_ = nullptr;
      fail_system("cannot read " + input_label(name_));
    }
    offset_ += static_cast<long long>(window_length_);
    // What a growing file gained after the last window is read as from a pipe.
    if (offset_ == mapped_end_ && ::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0)
      fail_system("cannot read " + input_label(name_));
    return std::string_view(static_cast<const char*>(window_), window_length_);
  }
  buffer_.resize(kReadBytes);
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
