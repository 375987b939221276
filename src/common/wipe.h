// SPDX-License-Identifier: Apache-2.0
// Wiping the library's copies of secrets: a guard that wipes a range when its scope ends,
// however it ends, so every early return wipes too.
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

}  // namespace korvel

#endif
