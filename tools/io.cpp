/*
 * Moves whole inputs and results between descriptors and strings. Reading collects everything in
 * memory, up to the count an int can hold. Writing goes one of three ways: straight to standard
 * output, into an existing device or pipe, or through a temporary file that is filled, synced,
 * closed and then renamed over the destination. Until that rename the old file stays untouched,
 * and a failure before it makes the destructor delete the temporary file.
 */
#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "failure.h"
#include "hex.h"

namespace korvelsec {

namespace {

// The library counts bytes in an int.
constexpr std::size_t kMaxBytes = static_cast<std::size_t>(std::numeric_limits<int>::max());

[[noreturn]] void failSystem(const std::string& what) {
  failOperation(what + ": " + std::strerror(errno));
}

// Collects until read returns 0, the end of the input, so it also suits pipes and terminals, whose
// size is not known beforehand. A read interrupted by a signal is retried.
std::string readAll(int fd, const std::string& name) {
  std::string data;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failSystem("cannot read " + name);
    if (got == 0) return data;
    // Tested before the append, so data never grows past the limit.
    if (data.size() + static_cast<std::size_t>(got) > kMaxBytes)
      failOperation(name + ": too large, the library takes at most 2 GiB - 1 bytes");
    data.append(chunk, static_cast<std::size_t>(got));
  }
}

// write may take only part of the data, as pipes often do, so the view is cut by what was taken
// until nothing is left. Empty data makes no call.
void writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failSystem("cannot write " + name);
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Replacing a file keeps its permissions (a decrypted secret written over a private file
// stays private); a new file gets what shell redirection would give it.
mode_t modeForReplacing(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void writeInto(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) failSystem("cannot write " + path);
  try {
    writeAll(fd, data, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) failSystem("cannot write " + path);
}

std::string resolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a new file
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// A temporary file beside its destination (rename is atomic only within one file system);
// removed again unless committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& destination)
      : destination_(destination), name_(nameBeside(destination)) {
    // mkstemp fills in the six X inside name_ itself, so name_ is then the real file that commit
    // renames and the destructor unlinks.
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) failSystem("cannot write " + destination_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }

  void write(std::string_view data, mode_t mode) {
    if (::fchmod(fd_, mode) != 0) failSystem("cannot write " + destination_);
    writeAll(fd_, data, destination_);
  }

  void commit() {
    // Synced before the rename, or a crash could leave the destination's name on a file whose
    // bytes never reached the disk. fd_ becomes -1 so that the destructor does not close it again.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || ::rename(name_.c_str(), destination_.c_str()) != 0)
      failSystem("cannot write " + destination_);
    committed_ = true;
  }

 private:
  static std::string nameBeside(const std::string& path) {
    const auto slash = path.rfind('/');
    // out/key.bin gives out//.key.bin.XXXXXX, where the doubled slash counts as one; a bare
    // key.bin gives ./.key.bin.XXXXXX.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "/." + base + ".XXXXXX";
  }

  std::string destination_;
  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

bool isStandardStream(const std::string& path) { return path.empty() || path == "-"; }

std::string readInput(const std::string& path) {
  if (isStandardStream(path)) return readAll(STDIN_FILENO, "standard input");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failSystem("cannot read " + path);
  try {
    std::string data = readAll(fd, path);
    ::close(fd);
    return data;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void writeOutput(const std::string& path, std::string_view data) {
  if (isStandardStream(path)) {
    writeAll(STDOUT_FILENO, data, "standard output");
    return;
  }
  // Devices and pipes (-o /dev/null, a FIFO) are written to, never replaced by a file.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    writeInto(path, data);
    return;
  }
  // Through a symbolic link, the file it points to is replaced, and the link stays.
  const std::string target = resolvedPath(path);
  const mode_t mode = modeForReplacing(target);
  TemporaryFile temporary(target);
  temporary.write(data, mode);
  temporary.commit();
}

std::string withoutFinalLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string binaryOutput(const std::string& bytes, bool asHex) {
  return asHex ? toHex(bytes) + "\n" : bytes;
}

const unsigned char* bytesOf(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

int countOf(std::string_view data) {
  // Checked before the cast, since a larger size does not fit an int.
  if (data.size() > kMaxBytes) failOperation("input too large for the library's int counts");
  return static_cast<int>(data.size());
}

}  // namespace korvelsec
