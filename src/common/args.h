// Byte input as the public interface defines it, and as OpenSSL's EVP calls take it.
#ifndef KORVEL_COMMON_ARGS_H
#define KORVEL_COMMON_ARGS_H

namespace korvel {

// A count of zero or more, and a pointer that may be null only when there is nothing to read.
inline bool bytes_ok(const void* p, int n) { return n >= 0 && (p != nullptr || n == 0); }

// EVP_* update calls take an int count and reject a null pointer even for zero bytes.
inline const unsigned char* nonnull(const unsigned char* p) {
  static constexpr unsigned char kNone = 0;
  return p != nullptr ? p : &kNone;
}

}  // namespace korvel

#endif
