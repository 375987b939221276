// SPDX-License-Identifier: Apache-2.0
#include "output.h"

#include <KorvelSecurity.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "cleanup.h"
#include "failure.h"
#include "input.h"

namespace korvelsec {

namespace {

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

constexpr std::size_t kRandomNameLength = 12;
constexpr int kTemporaryTries = 100;
constexpr const char* kAclAttribute = "system.posix_acl_access";

// A hidden name beside the target, long enough to be unlikely to exist and short enough to
// fit beside any legal name; nothing when the generator failed, so that no run ever falls
// back to a name another run would also choose.
std::optional<std::string> temporary_name() {
  const std::string draw = KorvelSecurity::RandCode(static_cast<int>(kRandomNameLength));
  if (draw.size() != kRandomNameLength) return std::nullopt;
  return ".korvelsec-" + draw + ".tmp";
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool is_standard_stream(const std::string& name) { return name.empty() || name == "-"; }

Output::Output(const std::string& name, Secrecy secrecy)
    : name_(name), label_(is_standard_stream(name) ? "standard output" : name) {
  if (const auto fd = named_descriptor(name)) {
    if (::fcntl(*fd, F_GETFL) < 0) fail_system();
    fd_ = *fd;
    return;
  }
  try {
    open_file(secrecy);
  } catch (...) {
    if (own_fd_) close_quietly(fd_);
    close_quietly(dir_fd_);
    throw;
  }
}

void Output::fail_system() const {
  fail_operation("cannot write " + label_ + ": " + std::strerror(errno));
}

void Output::open_file(Secrecy secrecy) {
  const auto slash = name_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name_.substr(0, slash));
  base_ = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  if (base_.empty() || base_ == "." || base_ == "..")
    fail_operation("cannot write " + name_ + ": not a file name");

  dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) fail_system();

  struct stat existing {};
  replaces_ = ::fstatat(dir_fd_, base_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replaces_ && errno != ENOENT) fail_system();
  if (replaces_ && S_ISLNK(existing.st_mode))
    fail_operation("cannot write " + name_ +
                   ": it is a symbolic link, which is not followed (name the file it points "
                   "to instead)");
  if (replaces_ && !S_ISREG(existing.st_mode)) {
    mode_ = Mode::kInPlace;
    fd_ = ::openat(dir_fd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail_system();
    own_fd_ = true;
    return;
  }
  // What the shell's > would refuse; AT_EACCESS applies the effective ids, and root's rules.
  if (replaces_ && ::faccessat(dir_fd_, base_.c_str(), W_OK, AT_EACCESS) != 0) fail_system();

  const mode_t output_mode = secrecy == Secrecy::kSecret ? 0600 : 0666 & ~current_umask();
  final_mode_ = replaces_ ? (existing.st_mode & 0777 & output_mode) : output_mode;
  const bool folder_writable = ::faccessat(dir_fd_, ".", W_OK | X_OK, AT_EACCESS) == 0;
  if (replaces_ && (existing.st_nlink > 1 || !folder_writable)) {
    open_in_place(existing, secrecy);
    return;
  }
  if (!open_replacement(replaces_ ? &existing : nullptr)) open_in_place(existing, secrecy);
}

// A new file, readable by its owner alone until commit() gives it its final mode. False when
// it cannot take the replaced file's owner and group (then nothing of it remains).
bool Output::open_replacement(const struct stat* existing) {
  fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    mode_ = Mode::kUnnamed;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    open_named_temporary();  // a file system without unnamed files
  } else {
    fail_system();
  }
  own_fd_ = true;
  if (existing == nullptr) return true;

  struct stat created {};
  if (::fstat(fd_, &created) != 0) fail_system();
  if ((created.st_uid != existing->st_uid || created.st_gid != existing->st_gid) &&
      ::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
    if (errno != EPERM) fail_system();
    const int fd = fd_;
    own_fd_ = false;
    fd_ = -1;
    ::close(fd);
    if (mode_ == Mode::kNamed) {
      const SignalBlock block;
      ::unlinkat(dir_fd_, temporary_.c_str(), 0);
      disarm_temporary();
      temporary_.clear();
    }
    return false;
  }
  keep_acl();
  return true;
}

void Output::open_named_temporary() {
  mode_ = Mode::kNamed;
  const SignalBlock block;
  for (int tries = 0; tries < kTemporaryTries && fd_ < 0; ++tries) {
    const auto candidate = temporary_name();
    if (!candidate) fail_operation("cannot write " + name_ + ": no random name for a new file");
    fd_ = ::openat(dir_fd_, candidate->c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temporary_ = *candidate;
      arm_temporary(dir_fd_, temporary_);
    } else if (errno != EEXIST) {
      fail_system();
    }
  }
  if (fd_ < 0) fail_system();
}

// The replaced file's access ACL onto the new file; commit()'s chmod then narrows its mask.
void Output::keep_acl() {
  const std::string old_path = proc_path(dir_fd_) + "/" + base_;
  const ssize_t size = ::lgetxattr(old_path.c_str(), kAclAttribute, nullptr, 0);
  if (size <= 0) return;  // none, no /proc, or a file system without ACLs
  std::vector<char> acl(static_cast<std::size_t>(size));
  const ssize_t got = ::lgetxattr(old_path.c_str(), kAclAttribute, acl.data(), acl.size());
  if (got <= 0) return;
  if (::fsetxattr(fd_, kAclAttribute, acl.data(), static_cast<std::size_t>(got), 0) != 0 &&
      errno != EOPNOTSUPP)
    fail_system();
}

void Output::open_in_place(const struct stat& existing, Secrecy secrecy) {
  mode_ = Mode::kInPlace;
  fd_ = ::openat(dir_fd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fail_system();
  own_fd_ = true;
  truncate_ = true;
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) fail_system();
  if (!same_file(opened, existing) || !S_ISREG(opened.st_mode))
    fail_operation("cannot write " + name_ + ": it was replaced while being opened");
  // Plaintext never lands in a file others may read, where the caller may prevent it.
  if (secrecy == Secrecy::kSecret && (opened.st_mode & 07777) != final_mode_)
    static_cast<void>(::fchmod(fd_, final_mode_));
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

void Output::refuse_input(const std::string& input_name) const {
  if (mode_ != Mode::kDescriptor && mode_ != Mode::kInPlace) return;
  struct stat output {
  }, input{};
  if (::fstat(fd_, &output) != 0 || !S_ISREG(output.st_mode)) return;
  const int status = is_standard_input(input_name) ? ::fstat(STDIN_FILENO, &input)
                                                   : ::stat(input_name.c_str(), &input);
  if (status == 0 && same_file(input, output) && input.st_size > 0)
    fail_operation(input_label(input_name) + ": input file is output file");
}

void Output::write(std::string_view data) {
  if (truncate_) {
    if (::ftruncate(fd_, 0) != 0) fail_system();
    truncate_ = false;
  }
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail_system();
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void Output::write_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::size_t kPiece = 4096;
  char text[kPiece];
  struct Wipe {
    char* text;
    ~Wipe() { OPENSSL_cleanse(text, kPiece); }
  } wipe{text};
  std::size_t used = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text[used++] = kDigits[byte >> 4];
    text[used++] = kDigits[byte & 0x0f];
    if (used == sizeof text) {
      write(std::string_view(text, used));
      used = 0;
    }
  }
  write(std::string_view(text, used));
}

// An unnamed file gets its name only now that its data is complete: at once where the name
// is free, else through a hidden name renamed over it.
void Output::link_unnamed() {
  const std::string self = proc_path(fd_);
  const auto link_as = [this, &self](const std::string& name) {
    if (::linkat(AT_FDCWD, self.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno == ENOENT)  // no /proc; the descriptor itself, where privileges allow
      return ::linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH) == 0;
    return false;
  };
  if (!replaces_) {
    if (link_as(base_)) return;
    if (errno != EEXIST) fail_system();
  }
  const SignalBlock block;
  for (int tries = 0; tries < kTemporaryTries; ++tries) {
    const auto candidate = temporary_name();
    if (!candidate) fail_operation("cannot write " + name_ + ": no random name for a new file");
    if (link_as(*candidate)) {
      temporary_ = *candidate;
      arm_temporary(dir_fd_, temporary_);
      if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, base_.c_str()) != 0) fail_system();
      disarm_temporary();
      temporary_.clear();
      return;
    }
    if (errno != EEXIST) fail_system();
  }
  fail_system();
}

void Output::commit() {
  if (mode_ == Mode::kDescriptor || mode_ == Mode::kInPlace) {
    if (truncate_ && ::ftruncate(fd_, 0) != 0) fail_system();
    truncate_ = false;
    if (own_fd_) {
      const int fd = fd_;
      own_fd_ = false;
      if (::close(fd) != 0) fail_system();
    }
    return;
  }
  if (::fchmod(fd_, final_mode_) != 0 || ::fsync(fd_) != 0) fail_system();
  if (mode_ == Mode::kUnnamed) {
    link_unnamed();
  } else {
    const SignalBlock block;
    if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, base_.c_str()) != 0) fail_system();
    disarm_temporary();
    temporary_.clear();
  }
  const int fd = fd_;
  own_fd_ = false;
  if (::close(fd) != 0) fail_system();
  ::fsync(dir_fd_);  // the new name itself on disk; a folder that refuses it loses nothing
}

void write_output(const std::string& name, std::string_view data, Secrecy secrecy) {
  Output output(name, secrecy);
  output.write(data);
  output.commit();
}

}  // namespace korvelsec
