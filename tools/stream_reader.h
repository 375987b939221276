// SPDX-License-Identifier: Apache-2.0
// The stream commands' input: read as it flows (a file or a pipe) or, for a stored stream,
// at offsets; a read waiting on a pipe gives up when the command stops early.
#ifndef KORVELSEC_STREAM_READER_H
#define KORVELSEC_STREAM_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "input.h"

namespace korvelsec {

class StreamReader {
 public:
  // How a regular file will be read: from where it stands to its end, or at offsets.
  enum class Access { kInOrder, kAtOffsets };

  // name as the FILE argument gives it; fails with status 1 when it cannot be opened or is a
  // folder.
  explicit StreamReader(const std::string& name, Access access = Access::kInOrder);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Up to size bytes from where the input stands, fewer only at its end. Fails with status
  // 1 on a read error, or once stop() was called.
  std::size_t read(unsigned char* buffer, std::size_t size);
  // size bytes from offset of a regular file, counted from where the input stood when
  // opened, fewer only at its end (the input does not move).
  std::size_t read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size);
  // From any thread: a read waiting for its input, or the next one, fails.
  void stop();

  // The bytes left from where the input stands, when it is a regular file.
  std::optional<std::uint64_t> remainder() const { return remainder_; }
  // For messages: the name, or "standard input".
  const std::string& label() const { return label_; }

 private:
  [[noreturn]] void fail_read() const;

  std::string label_;
  InputFd fd_;
  std::optional<std::uint64_t> remainder_;
  std::uint64_t start_ = 0;  // a regular file's position when opened
  int wake_[2] = {-1, -1};   // a pipe whose read end stop() makes readable
};

}  // namespace korvelsec

#endif
