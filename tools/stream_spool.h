// SPDX-License-Identifier: Apache-2.0
// Where an opened stream waits when its -o file is written in place, until it all checked.
#ifndef KORVELSEC_STREAM_SPOOL_H
#define KORVELSEC_STREAM_SPOOL_H

#include <string_view>

#include "command_io.h"

namespace korvelsec {

// An unnamed file of the caller's alone in the temporary folder ($TMPDIR, else /tmp), which
// no other process can open by a name, gone with the object (a signal included: the kernel
// frees an unnamed file when its last descriptor closes). Fails with status 1 when none can
// be made or written.
class PrivateSpool {
 public:
  PrivateSpool();
  ~PrivateSpool();
  PrivateSpool(const PrivateSpool&) = delete;
  PrivateSpool& operator=(const PrivateSpool&) = delete;

  void write(std::string_view data);
  // What was written, in order, to io (not committed).
  void replay(CommandIo& io);

 private:
  [[noreturn]] void fail_system() const;

  std::string folder_;
  int fd_ = -1;
};

}  // namespace korvelsec

#endif
