// SPDX-License-Identifier: Apache-2.0
#include "file_acl.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace korvelsec {

namespace {

// The attribute may grow between asking its size and reading it, hence the second try.
template <typename Get>
bool read_acl(Get get, std::vector<char>& acl) {
  for (int tries = 0; tries < 2; ++tries) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP)) {
      acl.clear();
      return true;
    }
    if (size < 0) return false;
    acl.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// Read from the working directory.
bool read_here(const std::string& name, std::vector<char>& acl) {
  return read_acl(
      [&name](char* buffer, std::size_t size) {
        return ::lgetxattr(name.c_str(), kAccessAclAttribute, buffer, size);
      },
      acl);
}

}  // namespace

bool read_access_acl(int dir_fd, const std::string& name, std::vector<char>& acl) {
  // No call reads an attribute by a folder's descriptor and a name, and an O_PATH descriptor
  // gives none of its own: the name is read from within the folder, and the working
  // directory put back before anything else resolves a relative name.
  const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return false;
  if (::fchdir(dir_fd) != 0) {
    const int error = errno;
    ::close(here);
    errno = error;
    return false;
  }
  const bool read = read_here(name, acl);
  int error = errno;
  const bool back = ::fchdir(here) == 0;
  if (!back) error = errno;
  ::close(here);
  errno = error;
  return read && back;
}

bool read_descriptor_acl(int fd, std::vector<char>& acl) {
  return read_acl(
      [fd](char* buffer, std::size_t size) {
        return ::fgetxattr(fd, kAccessAclAttribute, buffer, size);
      },
      acl);
}

}  // namespace korvelsec
