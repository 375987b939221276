// Owning handles for OpenSSL objects and for secrets on the stack: every early return frees
// the context and wipes the bytes, so no function needs a clean-up block of its own.
#ifndef KORVEL_COMMON_OSSL_H
#define KORVEL_COMMON_OSSL_H

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace korvel {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

// The *_free functions also cleanse the key schedules the contexts hold.
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC, EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

// Wipes a range when the scope ends, however it ends. A guarded string must keep its size
// and storage until then: the guard holds the address it had when the guard was made.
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

inline void cleanse(std::string& s) { OPENSSL_cleanse(&s[0], s.size()); }

// Byte input as the interface defines it: a count of zero or more, and a pointer that may be
// null only when there is nothing to read.
inline bool bytes_ok(const void* p, int n) { return n >= 0 && (p != nullptr || n == 0); }

// EVP_* update calls take an int count and reject a null pointer even for zero bytes.
inline const unsigned char* nonnull(const unsigned char* p) {
  static constexpr unsigned char none = 0;
  return p != nullptr ? p : &none;
}

}  // namespace korvel

#endif
