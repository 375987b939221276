#include "output.h"

#include <KorvelSecurity.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cleanup.h"
#include "failure.h"

namespace korvelsec {

namespace {

[[noreturn]] void fail_system(const std::string& what) {
  fail_operation(what + ": " + std::strerror(errno));
}

// N of "/dev/fd/N" or "/proc/self/fd/N"; nothing for any other text.
std::optional<int> descriptor_number(const std::string& name) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0) continue;
    const std::string digits = name.substr(length);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoi(digits);
  }
  return std::nullopt;
}

// The descriptor a name stands for, if it stands for one.
std::optional<int> named_descriptor(const std::string& name) {
  if (is_standard_stream(name) || name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  return descriptor_number(name);
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Long enough to be unlikely to exist, short enough to fit beside any legal name.
constexpr int kTemporaryTries = 100;
std::string temporary_name() { return ".korvelsec-" + KorvelSecurity::RandCode(12) + ".tmp"; }

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

bool is_standard_stream(const std::string& name) { return name.empty() || name == "-"; }

Output::Output(const std::string& name, Secrecy secrecy) : name_(name) {
  if (const auto fd = named_descriptor(name)) {
    if (::fcntl(*fd, F_GETFL) < 0) fail_system("cannot write " + name_);
    fd_ = *fd;
    return;
  }
  try {
    open_file(secrecy);
  } catch (...) {
    close_quietly(fd_);
    close_quietly(dir_fd_);
    throw;
  }
}

void Output::open_file(Secrecy secrecy) {
  const auto slash = name_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name_.substr(0, slash));
  const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  if (base.empty() || base == "." || base == "..")
    fail_operation("cannot write " + name_ + ": not a file name");

  dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) fail_system("cannot write " + name_);

  struct stat existing {};
  const bool exists = ::fstatat(dir_fd_, base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) fail_system("cannot write " + name_);
  if (exists && S_ISLNK(existing.st_mode))
    fail_operation("cannot write " + name_ +
                   ": it is a symbolic link, which -o does not follow (name the file it points "
                   "to instead)");
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = ::openat(dir_fd_, base.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail_system("cannot write " + name_);
    own_fd_ = true;
    return;
  }

  if (secrecy == Secrecy::kSecret)
    mode_ = 0600;
  else if (exists && existing.st_uid == ::geteuid())
    mode_ = existing.st_mode & 0777;
  else
    mode_ = 0666 & ~current_umask();

  // Created readable by its owner alone; the final mode is set once the data is in.
  const SignalBlock block;
  for (int tries = 0; tries < kTemporaryTries && fd_ < 0; ++tries) {
    const std::string candidate = temporary_name();
    if (candidate.size() < 12) fail_operation("cannot write " + name_ + ": no random name");
    fd_ = ::openat(dir_fd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
    if (fd_ >= 0) {
      temporary_ = candidate;
      arm_temporary(dir_fd_, temporary_);
    } else if (errno != EEXIST) {
      fail_system("cannot write " + name_);
    }
  }
  if (fd_ < 0) fail_system("cannot write " + name_);
  own_fd_ = true;
  base_ = base;
}

Output::~Output() {
  if (own_fd_) close_quietly(fd_);
  if (!temporary_.empty()) {
    const SignalBlock block;
    ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    disarm_temporary();
  }
  close_quietly(dir_fd_);
}

void Output::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0)
      fail_system("cannot write " + (is_standard_stream(name_) ? "standard output" : name_));
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void Output::commit() {
  if (temporary_.empty()) {
    if (own_fd_) {
      const int fd = fd_;
      own_fd_ = false;
      if (::close(fd) != 0) fail_system("cannot write " + name_);
    }
    return;
  }
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) fail_system("cannot write " + name_);
  const int fd = fd_;
  own_fd_ = false;
  if (::close(fd) != 0) fail_system("cannot write " + name_);
  const SignalBlock block;
  if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, base_.c_str()) != 0)
    fail_system("cannot write " + name_);
  disarm_temporary();
  temporary_.clear();
  ::fsync(dir_fd_);  // the rename itself on disk; a folder that refuses it loses nothing
}

void write_output(const std::string& name, std::string_view data, Secrecy secrecy) {
  Output output(name, secrecy);
  output.write(data);
  output.commit();
}

}  // namespace korvelsec
