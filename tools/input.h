// SPDX-License-Identifier: Apache-2.0
// Reading the data a command works on: a file named on the command line or standard input.
#ifndef KORVELSEC_INPUT_H
#define KORVELSEC_INPUT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "secret.h"
#include "sizes.h"

namespace korvelsec {

// True for the names that stand for standard input: "" and "-".
bool is_standard_input(const std::string& name);

// "standard input" for "" and "-", else the name itself.
std::string input_label(const std::string& name);

// The input named name opened for reading (standard input for "" and "-"), closed with the
// object unless it is standard input. Fails with status 1 when it cannot be opened.
class InputFd {
 public:
  explicit InputFd(const std::string& name);
  ~InputFd();
  InputFd(const InputFd&) = delete;
  InputFd& operator=(const InputFd&) = delete;
  int get() const { return fd_; }

  // The bytes from the current position to the end, when a regular file; -1 otherwise.
  // Fails with status 1 on a folder.
  long long regular_remainder() const;

 private:
  std::string name_;
  int fd_;
};

// All bytes of an input, for the functions taking (pointer, int count). A regular file is
// mapped, not copied (should it shrink while mapped, SIGBUS ends the tool with a message);
// anything else is read into wiping storage. Fails with status 1 when it cannot be read or
// holds more than limit bytes, saying limit_text ("the buffer cipher encrypts at most 2 GiB -
// 17 bytes"): a larger regular file before any byte is read, anything else as soon as one
// byte past the limit arrives. A mapped standard input is left at its end, as reading it
// would leave it.
class InputBytes {
 public:
  explicit InputBytes(const std::string& name, std::size_t limit = kMaxInputBytes,
                      const std::string& limit_text = input_limit_text());
  ~InputBytes();
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  std::string_view view() const { return view_; }
  const unsigned char* data() const;
  int count() const { return static_cast<int>(view_.size()); }

 private:
  SecretString read_;    // the bytes, when read: any of them may be a secret
  void* map_ = nullptr;  // the mapping, when mapped
  std::size_t map_length_ = 0;
  std::string_view view_;
};

// All bytes of an input in one string, for the functions taking a std::string: a regular
// file is read once into a string of its size, anything else into a string that wipes what
// it leaves as it grows. No limit but memory. Fails with status 1. For a function that takes
// the string over (a by-value parameter, moved into): what it then does with it is its own.
std::string read_input_string(const std::string& name);
// All bytes of a small input (a key file, a token text) read the same way, in wiping
// storage, so no copy of it is left behind in freed memory. Fails with status 1 as
// InputBytes does beyond limit bytes.
SecretString read_secret_input(const std::string& name, std::size_t limit,
                               const std::string& limit_text);

// An input read in pieces, for the commands that stream: a regular file is mapped a window
// at a time (no copy, and only the window resident), anything else read into a buffer.
class InputStream {
 public:
  explicit InputStream(const std::string& name);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // The next piece of the input, empty at its end; valid until the next call.
  std::string_view next();

 private:
  void unmap();

  std::string name_;
  int fd_;
  long long mapped_end_ = 0;  // a regular file's size when opened; 0 when not one
  long long offset_ = 0;      // where the next window starts
  void* window_ = nullptr;
  std::size_t window_length_ = 0;
  SecretString buffer_;  // for what is read, wiped as InputBytes' bytes are
};

// The library's byte-input convention for bytes the tool holds in a string: a pointer to
// unsigned bytes and an int count (fails with status 1 beyond kMaxInputBytes, from the
// library's header).
const unsigned char* bytes_of(std::string_view data);
int count_of(std::string_view data);

}  // namespace korvelsec

#endif
