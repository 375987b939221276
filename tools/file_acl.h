// SPDX-License-Identifier: Apache-2.0
// A file's POSIX access ACL, read by its folder's descriptor and its name, or by its own.
#ifndef KORVELSEC_FILE_ACL_H
#define KORVELSEC_FILE_ACL_H

#include <string>
#include <vector>

namespace korvelsec {

// The attribute the kernel keeps a file's access ACL in.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";

// The access ACL of the file named name (one component, not followed if a link) in the
// folder open as dir_fd (an O_PATH descriptor will do), as the kernel stores it: into acl,
// left empty when the file has none or its file system keeps none. False, with errno set,
// when it cannot be read. Needs no /proc.
bool read_access_acl(int dir_fd, const std::string& name, std::vector<char>& acl);
// The same of the file open as fd (not an O_PATH descriptor).
bool read_descriptor_acl(int fd, std::vector<char>& acl);

}  // namespace korvelsec

#endif
