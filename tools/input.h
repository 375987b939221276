// Reading the data a command works on: a file named on the command line or standard input.
#ifndef KORVELSEC_INPUT_H
#define KORVELSEC_INPUT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace korvelsec {

// The most bytes one call of the library's (pointer, int count) functions takes.
constexpr std::size_t kMaxInputBytes = 2147483647;  // 2 GiB - 1

// True for the names that stand for standard input: "" and "-".
bool is_standard_input(const std::string& name);

// "standard input" for "" and "-", else the name itself.
std::string input_label(const std::string& name);

// All bytes of an input, for the functions taking (pointer, int count). A regular file is
// mapped, not copied (should it shrink while mapped, SIGBUS ends the tool with a message);
// anything else is read. Fails with status 1 when it cannot be read or holds more than
// kMaxInputBytes.
class InputBytes {
 public:
  explicit InputBytes(const std::string& name);
  ~InputBytes();
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  std::string_view view() const { return view_; }
  const unsigned char* data() const;
  int count() const { return static_cast<int>(view_.size()); }

 private:
  std::string read_;     // the bytes, when read
  void* map_ = nullptr;  // the mapping, when mapped
  std::size_t map_length_ = 0;
  std::string_view view_;
};

// All bytes of an input in one string, for the functions taking a std::string: a regular
// file is read once into a string of its size. No limit but memory. Fails with status 1.
std::string read_input_string(const std::string& name);

// An input read in pieces, for the commands that stream.
class InputStream {
 public:
  explicit InputStream(const std::string& name);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Fills buffer with up to size bytes, fewer only at the end of the input; 0 at its end.
  std::size_t read(char* buffer, std::size_t size);

 private:
  std::string name_;
  int fd_;
};

// The library's byte-input convention for bytes the tool holds in a string: a pointer to
// unsigned bytes and an int count (fails with status 1 beyond kMaxInputBytes).
const unsigned char* bytes_of(std::string_view data);
int count_of(std::string_view data);

}  // namespace korvelsec

#endif
