// SPDX-License-Identifier: Apache-2.0
#include "output.h"

#include <KorvelSecurity.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "cleanup.h"
#include "failure.h"
#include "file_acl.h"
#include "input.h"
#include "secret.h"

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

constexpr std::size_t kRandomNameLength = 12;
constexpr int kTemporaryTries = 100;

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

// A user's name as ls -l shows it: the account's name, else the number.
std::string user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

// A file mounted over its name (as container runtimes mount /etc/hosts) cannot be renamed
// over. statx tells, also for a file mounted from the same file system; a kernel too old for
// that is asked whether the file's device is its folder's (overlay file systems may give
// files a device of their own, hence not first).
bool is_mount_point(int dir_fd, const std::string& name, const struct stat& existing,
                    const struct stat& folder) {
  struct statx info {};
  if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &info) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return existing.st_dev != folder.st_dev;
}

}  // namespace

bool is_standard_stream(const std::string& name) { return name.empty() || name == "-"; }

Output::Output(const std::string& name, Secrecy secrecy)
    : name_(name), label_(is_standard_stream(name) ? "standard output" : name), secrecy_(secrecy) {
  if (const auto fd = named_descriptor(name)) {
    if (::fcntl(*fd, F_GETFL) < 0) fail_system();
    fd_ = *fd;
    return;
  }
  try {
    open_file();
  } catch (...) {
    release();  // no destructor runs after a constructor that throws
    throw;
  }
}

void Output::fail_system() const {
  fail_operation("cannot write " + label_ + ": " + std::strerror(errno));
}

void Output::open_file() {
  const auto slash = name_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name_.substr(0, slash));
  base_ = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  if (base_.empty() || base_ == "." || base_ == "..")
    fail_operation("cannot write " + name_ + ": not a file name");

  // O_PATH: a drop-box folder (write and search, no read) takes new files too.
  dir_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) fail_system();
  struct stat folder_info {};
  if (::fstat(dir_fd_, &folder_info) != 0) fail_system();

  struct stat existing {};
  replaces_ = ::fstatat(dir_fd_, base_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replaces_ && errno != ENOENT) fail_system();
  if (!replaces_) {
    open_replacement(nullptr);
    return;
  }
  if (S_ISLNK(existing.st_mode))
    fail_operation("cannot write " + name_ +
                   ": it is a symbolic link, which is not followed (name the file it points "
                   "to instead)");
  refuse_planted(folder_info, existing);
  if (!S_ISREG(existing.st_mode)) {
    open_existing(existing);
    return;
  }
  // What the shell's > would refuse; AT_EACCESS applies the effective ids, and root's rules.
  if (::faccessat(dir_fd_, base_.c_str(), W_OK, AT_EACCESS) != 0) fail_system();

  const char* in_place_because = nullptr;
  if (existing.st_nlink != 1)
    in_place_because = "it has other hard links";
  else if (::faccessat(dir_fd_, ".", W_OK | X_OK, AT_EACCESS) != 0)
    in_place_because = "its folder is not the caller's to write";
  else if (is_mount_point(dir_fd_, base_, existing, folder_info))
    in_place_because = "it is mounted over its name";
  if (in_place_because == nullptr && open_replacement(&existing)) return;
  open_in_place(existing, in_place_because != nullptr
                              ? in_place_because
                              : "a new file could not be given its owner and group");
}

// What the kernel's protection of shared sticky folders refuses to the shell (the level 2 of
// fs.protected_regular and fs.protected_fifos), kept whatever this machine's sysctl says:
// there another user may have made the file to receive what the caller writes.
void Output::refuse_planted(const struct stat& folder, const struct stat& existing) const {
  const bool shared =
      (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool guarded = S_ISREG(existing.st_mode) || S_ISFIFO(existing.st_mode);
  if (!shared || !guarded || existing.st_uid == folder.st_uid || existing.st_uid == ::geteuid())
    return;
  fail_operation("cannot write " + name_ + ": it belongs to " + user_name(existing.st_uid) +
                 ", in a shared folder with the sticky bit where only its owner or the "
                 "folder's may write it");
}

// The name opened for writing as it is; another process may have swapped it since it was
// checked, and a file turned into another one is never written (a regular file in place of
// a device would keep its old tail after the new bytes).
void Output::open_existing(const struct stat& existing) {
  mode_ = Mode::kInPlace;
  fd_ = ::openat(dir_fd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fail_system();
  own_fd_ = true;
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) fail_system();
  if (!same_file(opened, existing) || (opened.st_mode & S_IFMT) != (existing.st_mode & S_IFMT))
    fail_operation("cannot write " + name_ + ": it was replaced while being opened");
}

// A new file, readable by its owner alone until commit() gives it its final mode. False when
// it cannot take the replaced file's owner and group (then nothing of it remains).
bool Output::open_replacement(const struct stat* existing) {
  // What the kernel makes of the mode (the umask, or the folder's default ACL, applied) is
  // what a new file gets, and the widest a replaced one gets.
  const mode_t create_mode = secrecy_ == Secrecy::kSecret ? 0600 : 0666;
  mode_t kernel_mode = 0;
  // Readable too: should its name be refused at commit(), what it holds is copied from it.
  fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode);
  if (fd_ >= 0) {
    mode_ = Mode::kUnnamed;
    own_fd_ = true;
    struct stat created {};
    if (::fstat(fd_, &created) != 0) fail_system();
    kernel_mode = created.st_mode & 0777;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    kernel_mode = open_named_temporary(create_mode);  // a file system without unnamed files
  } else {
    fail_system();
  }
  final_mode_ = kernel_mode & (secrecy_ == Secrecy::kSecret ? 0600 : 0777);

  struct stat created {};
  if (::fstat(fd_, &created) != 0) fail_system();
  if (existing != nullptr) {
    if ((created.st_uid != existing->st_uid || created.st_gid != existing->st_gid) &&
        ::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
      if (errno != EPERM) fail_system();
      drop_file();
      return false;
    }
    final_mode_ &= existing->st_mode;
    keep_acl();
    // The ACL brings its own group and other bits (the mask): the mode to narrow is now its.
    if (::fstat(fd_, &created) != 0) fail_system();
  }
  if ((created.st_mode & 077) != 0 && ::fchmod(fd_, created.st_mode & 0700) != 0) fail_system();
  if (secrecy_ == Secrecy::kSecret) require_private();
  return true;
}

// Others may open a named file from the moment it exists, and keep reading what they opened
// whatever its mode becomes: the mode the kernel gives a new file here (returned) is learnt
// from an empty first file, and the one written is created for its owner alone.
mode_t Output::open_named_temporary(mode_t create_mode) {
  mode_ = Mode::kNamed;
  create_named_temporary(create_mode);
  struct stat probe {};
  if (::fstat(fd_, &probe) != 0) fail_system();
  if ((probe.st_mode & 077) != 0) {
    drop_file();
    create_named_temporary(create_mode & 0600);
  }
  return probe.st_mode & 0777;
}

// Under a random hidden name, armed for removal by a signal.
void Output::create_named_temporary(mode_t mode) {
  const SignalBlock block;
  for (int tries = 0; tries < kTemporaryTries && fd_ < 0; ++tries) {
    const auto candidate = temporary_name();
    if (!candidate) fail_operation("cannot write " + name_ + ": no random name for a new file");
    fd_ = ::openat(dir_fd_, candidate->c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      own_fd_ = true;
      temporary_ = *candidate;
      arm_temporary(dir_fd_, temporary_);
    } else if (errno != EEXIST) {
      fail_system();
    }
  }
  if (fd_ < 0) fail_system();
}

// The replaced file's access ACL onto the new file, or none where it had none (the one the
// folder's default gave the new file would widen it); commit()'s chmod then narrows its
// mask. An ACL that cannot be read fails the output rather than being dropped.
void Output::keep_acl() {
  std::vector<char> acl;
  if (!read_access_acl(dir_fd_, base_, acl)) fail_system();
  if (acl.empty()) {
    if (::fremovexattr(fd_, kAccessAclAttribute) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
      fail_system();
  } else if (::fsetxattr(fd_, kAccessAclAttribute, acl.data(), acl.size(), 0) != 0) {
    fail_system();
  }
}

// Narrowing the mode of a file written in place would come too late for a secret: whoever
// opened it while others could keeps reading, whatever the mode becomes. So a secret goes
// only into a file that lets no one but its owner in already (group and other bits, which
// with an ACL are its mask, the most any named entry gets).
void Output::open_in_place(const struct stat& existing, const char* because) {
  open_existing(existing);
  untouched_ = true;
  rewrites_in_place_ = true;
  const mode_t mode = existing.st_mode & 07777;
  if (secrecy_ == Secrecy::kSecret && (mode & 077) != 0)
    refuse_exposed(existing.st_uid, mode, because);
  const mode_t narrowed = mode & (secrecy_ == Secrecy::kSecret ? 0600 : 0777);
  if (narrowed != mode) in_place_mode_ = narrowed;
}

// Nothing about a file written in place changes before its first byte (or commit()): a run
// refused until then (input is output, malformed input) leaves it as it was.
void Output::start_in_place() {
  untouched_ = false;
  // Where only set-id or sticky bits were to go, a failed chmod leaves what the shell's >
  // would (a write by another user clears the set-user-ID bit itself).
  if (in_place_mode_) ::fchmod(fd_, *in_place_mode_);
  if (secrecy_ == Secrecy::kSecret) require_private();
  if (::ftruncate(fd_, 0) != 0) fail_system();
}

// A file system may take a chmod and keep the mode it likes (a FUSE or SMB mount with fixed
// modes): a secret is written only into a file that is private now.
void Output::require_private() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail_system();
  if ((info.st_mode & 077) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  fail_operation("cannot write " + name_ + ": its file system keeps it readable by others (mode " +
                 mode + "); a secret is not written there");
}

void Output::refuse_exposed(uid_t owner, mode_t mode, const char* because) const {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(mode));
  fail_operation("cannot write " + name_ + ": others may open it (mode " + digits +
                 ") and it must be written in place (" + because +
                 "), where whoever opened it before keeps reading it; a secret is not written "
                 "there. Make it private first (chmod go= " +
                 name_ + ", as its owner " + user_name(owner) + " may), or write to a new name");
}

Output::~Output() { release(); }

void Output::drop_file() {
  if (own_fd_) close_quietly(fd_);
  own_fd_ = false;
  fd_ = -1;
  if (!temporary_.empty()) {
    const SignalBlock block;
    ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    disarm_temporary();
    temporary_.clear();
  }
}

void Output::release() {
  drop_file();
  close_quietly(dir_fd_);
  dir_fd_ = -1;
}

void Output::refuse_input(const InputName& input) const {
  if (mode_ != Mode::kDescriptor && mode_ != Mode::kInPlace) return;
  struct stat output {};
  if (::fstat(fd_, &output) != 0 || !S_ISREG(output.st_mode)) return;
  if (input.found && same_file(input.info, output) && input.info.st_size > 0)
    fail_operation(input_label(input.name) + ": input file is output file");
}

void Output::write(std::string_view data) {
  if (untouched_) start_in_place();
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail_system();
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void Output::write_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  SecretBuffer<4096> text;
  std::size_t used = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.data()[used++] = kDigits[byte >> 4];
    text.data()[used++] = kDigits[byte & 0x0f];
    if (used == text.size()) {
      write(std::string_view(text.data(), used));
      used = 0;
    }
  }
  write(std::string_view(text.data(), used));
}

// An unnamed file gets its name only now that its data is complete: at once where the name
// is free, else through a hidden name renamed over it. Without /proc only linkat's
// AT_EMPTY_PATH names it, which kernels before 6.10 grant only with CAP_DAC_READ_SEARCH; where
// that is refused its data goes to a named file after all.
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
    if (errno == ENOENT) return copy_to_named();
    if (errno != EEXIST) fail_system();
  }
  const SignalBlock block;
  for (int tries = 0; tries < kTemporaryTries; ++tries) {
    const auto candidate = temporary_name();
    if (!candidate) fail_operation("cannot write " + name_ + ": no random name for a new file");
    if (link_as(*candidate)) {
      temporary_ = *candidate;
      arm_temporary(dir_fd_, temporary_);
      rename_named();
      return;
    }
    if (errno == ENOENT) return copy_to_named();
    if (errno != EEXIST) fail_system();
  }
  fail_system();
}

// The unnamed file's owner, group, ACL, mode and data onto a named one, renamed over the
// name. The ACL comes after the final mode, so that it carries that mode's mask: the file goes
// from its owner's alone to its final access in one step, before it holds anything.
void Output::copy_to_named() {
  struct stat unnamed {};
  std::vector<char> acl;
  if (::fstat(fd_, &unnamed) != 0 || !read_descriptor_acl(fd_, acl)) fail_system();
  struct Source {
    int fd;
    ~Source() { ::close(fd); }
  } source{fd_};
  own_fd_ = false;
  fd_ = -1;
  mode_ = Mode::kNamed;
  create_named_temporary(0600);
  struct stat created {};
  if (::fstat(fd_, &created) != 0) fail_system();
  if ((created.st_uid != unnamed.st_uid || created.st_gid != unnamed.st_gid) &&
      ::fchown(fd_, unnamed.st_uid, unnamed.st_gid) != 0)
    fail_system();
  if (::fchmod(fd_, final_mode_) != 0) fail_system();
  if (acl.empty()) {
    if (::fremovexattr(fd_, kAccessAclAttribute) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
      fail_system();
  } else if (::fsetxattr(fd_, kAccessAclAttribute, acl.data(), acl.size(), 0) != 0) {
    fail_system();
  }
  off_t offset = 0;
  while (offset < unnamed.st_size) {
    const ssize_t sent =
        ::sendfile(fd_, source.fd, &offset, static_cast<std::size_t>(unnamed.st_size - offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) fail_system();
  }
  if (::fsync(fd_) != 0) fail_system();
  const SignalBlock block;
  rename_named();
}

// The named new file renamed over the name, with the signals that remove it blocked.
void Output::rename_named() {
  if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, base_.c_str()) != 0) fail_system();
  disarm_temporary();
  temporary_.clear();
}

void Output::commit() {
  if (mode_ == Mode::kDescriptor || mode_ == Mode::kInPlace) {
    if (untouched_) start_in_place();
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
    rename_named();
  }
  const int fd = fd_;
  own_fd_ = false;
  if (::close(fd) != 0) fail_system();
  sync_folder();
}

// The new name itself on disk. The folder is open O_PATH, which syncs nothing; one the caller
// may not read (a drop box) or that refuses the sync loses nothing but that.
void Output::sync_folder() const {
  const int folder = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

void write_output(const std::string& name, std::string_view data, Secrecy secrecy) {
  Output output(name, secrecy);
  output.write(data);
  output.commit();
}

}  // namespace korvelsec
