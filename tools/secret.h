// SPDX-License-Identifier: Apache-2.0
// Keys, codes and plaintext the tool holds: strings whose every buffer is wiped when it is
// released, whether by the end of the string or by its growth.
#ifndef KORVELSEC_SECRET_H
#define KORVELSEC_SECRET_H

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace korvelsec {

// A std::allocator that wipes what it hands back, so a string that grows leaves no copy of
// its old contents in freed memory.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding converts

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* pointer, std::size_t count) noexcept {
    OPENSSL_cleanse(pointer, count * sizeof(T));
    std::allocator<T>().deallocate(pointer, count);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const WipingAllocator<U>&) const noexcept {
    return false;
  }
};

using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A WipedString that also wipes the characters kept inside the object itself (short strings
// live there, not on the heap), so no copy outlives it anywhere.
class SecretString : public WipedString {
 public:
  using WipedString::WipedString;
  SecretString() = default;
  SecretString(const SecretString&) = default;
  SecretString(SecretString&& other) noexcept : WipedString(std::move(other)) { other.wipe(); }
  SecretString& operator=(const SecretString&) = default;
  SecretString& operator=(SecretString&& other) noexcept {
    WipedString::operator=(std::move(other));
    other.wipe();
    return *this;
  }
  ~SecretString() { wipe(); }

  std::string_view view() const { return std::string_view(data(), size()); }

 private:
  void wipe() noexcept { OPENSSL_cleanse(data(), capacity()); }
};

// A fixed-size buffer for secret bytes (a piece of plaintext read, hex digits of a key) that
// wipes itself when it goes, however its scope ends.
template <std::size_t N>
class SecretBuffer {
 public:
  SecretBuffer() = default;
  ~SecretBuffer() { OPENSSL_cleanse(bytes_, N); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  char* data() { return bytes_; }
  static constexpr std::size_t size() { return N; }

 private:
  char bytes_[N];
};

// A std::string for the library's functions that take one (key texts, codes), wiped when it
// goes; or a std::string the library returned that holds a secret.
class LibraryString {
 public:
  explicit LibraryString(std::string_view text) : text_(text) {}
  explicit LibraryString(std::string&& text) noexcept : text_(std::move(text)) {}
  ~LibraryString() { OPENSSL_cleanse(text_.data(), text_.capacity()); }
  LibraryString(const LibraryString&) = delete;
  LibraryString& operator=(const LibraryString&) = delete;

  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

}  // namespace korvelsec

#endif
