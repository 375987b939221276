// SPDX-License-Identifier: Apache-2.0
// Leaves OpenSSL's per-thread error queue as the caller had it: a mark is set when the guard
// is made, and whatever was pushed after it is popped when the scope ends, however it ends.
#ifndef KORVEL_COMMON_ERROR_QUEUE_H
#define KORVEL_COMMON_ERROR_QUEUE_H

#include <openssl/err.h>

namespace korvel {

class ErrorQueueGuard {
 public:
  // ERR_set_mark places a mark only on a queue that holds an entry, and says whether it did.
  ErrorQueueGuard() : marked_(ERR_set_mark() == 1) {}
  // With mark false, for a scope none of whose OpenSSL calls can fail (a kept context's pass,
  // cipher/cipher_slot.h): the mark, whose look-up of the thread's queue costs as much as a
  // block of AES, is left out, and so is the pop.
  explicit ErrorQueueGuard(bool mark) : marked_(mark && ERR_set_mark() == 1), clean_(!mark) {}
  ~ErrorQueueGuard() {
    if (!clean_) ERR_pop_to_mark();
  }
  ErrorQueueGuard(const ErrorQueueGuard&) = delete;
  ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;

  // For a scope whose OpenSSL calls all succeeded, which then pushed nothing: on a queue that
  // was empty there is neither a mark nor an entry to pop, and the pop, which costs as much as
  // the cipher work of a short message, is left out. On a queue that held entries the mark
  // is still popped.
  void calls_succeeded() { clean_ = !marked_; }

 private:
  bool marked_;
  bool clean_ = false;
};

}  // namespace korvel

#endif
