// SPDX-License-Identifier: Apache-2.0
// Wiping the library's copies of secrets: a guard that wipes a range when its scope ends,
// however it ends, so every early return wipes too, and an array that wipes itself so.
#ifndef KORVEL_COMMON_WIPE_H
#define KORVEL_COMMON_WIPE_H

#include <openssl/crypto.h>

#include <cstddef>
#include <string>

namespace korvel {

// A guarded string must keep its size and storage until the guard ends: the guard holds the
// address the string had when the guard was made.
class Wipe {
 public:
  Wipe(void* p, std::size_t n) : p_(p), n_(n) {}
  explicit Wipe(std::string& s) : p_(&s[0]), n_(s.size()) {}
  ~Wipe() { OPENSSL_cleanse(p_, n_); }
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;

 private:
  void* p_;
  std::size_t n_;
};

// N elements of T that are a secret (a key, a MAC, a block of plaintext), wiped when the
// array's scope ends: the array and its guard in one declaration. Not initialised, as a bare
// array; `SecretArray<N> a{};` starts it at zeros.
template <std::size_t N, typename T = unsigned char>
class SecretArray {
  static_assert(sizeof(T) == 1, "an array of bytes or characters");

 public:
  SecretArray() = default;
  ~SecretArray() { OPENSSL_cleanse(items_, sizeof items_); }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;

  T* data() { return items_; }
  const T* data() const { return items_; }
  static constexpr std::size_t size() { return N; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }

 private:
  T items_[N];
};

}  // namespace korvel

#endif
