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

// All bytes of an input, for the functions taking (pointer, int count), read into the tool's
// own memory (wiping storage), never mapped: a library that reads a byte twice (GCM reads the
// ciphertext for the tag, then to decrypt) must see it once, whoever writes the file
// meanwhile. room more bytes follow the data, for a result written in place of it. Fails with
// status 1 when it cannot be read or holds more than limit bytes, saying limit_text ("the
// buffer cipher encrypts at most 2 GiB - 17 bytes"): a larger regular file before any byte is
// read, anything else as soon as one byte past the limit arrives.
class InputBytes {
 public:
  explicit InputBytes(const std::string& name, std::size_t limit = kMaxInputBytes,
                      const std::string& limit_text = input_limit_text(), std::size_t room = 0);
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  std::string_view view() const { return std::string_view(bytes_.data(), size_); }
  const unsigned char* data() const;
  int count() const { return static_cast<int>(size_); }
  // The data followed by room bytes, for a library call that writes its result in place.
  unsigned char* in_place();
  // What a call in place left: its first length bytes.
  std::string_view result(std::size_t length) const {
    return std::string_view(bytes_.data(), bytes_.size()).substr(0, length);
  }

 private:
  SecretString bytes_;  // the data, then the room: any of it may be a secret
  std::size_t size_ = 0;
};

// All bytes of a small input (a key file, a token text) read the same way, in wiping
// storage, so no copy of it is left behind in freed memory; from a terminal, one line typed
// without echo (see QuietTerminal). Fails with status 1 as InputBytes does beyond limit
// bytes.
SecretString read_secret_input(const std::string& name, std::size_t limit,
                               const std::string& limit_text);

// An input read in pieces, for the commands that stream, into a buffer of the tool's own: a
// file that shrinks or changes meanwhile ends or changes the pieces still to come, no more.
class InputStream {
 public:
  explicit InputStream(const std::string& name);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // The next piece of the input, empty at its end; valid until the next call.
  std::string_view next();

 private:
  std::string name_;
  int fd_;
  SecretString buffer_;  // for what is read, wiped as InputBytes' bytes are
};

// The library's byte-input convention for bytes the tool holds in a string: a pointer to
// unsigned bytes and an int count (fails with status 1 beyond kMaxInputBytes, from the
// library's header).
const unsigned char* bytes_of(std::string_view data);
int count_of(std::string_view data);

}  // namespace korvelsec

#endif
