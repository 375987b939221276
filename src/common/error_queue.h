// SPDX-License-Identifier: Apache-2.0
// Leaves OpenSSL's per-thread error queue as the caller had it: a mark is set when the guard
// is made, and whatever was pushed after it is popped when the scope ends, however it ends.
#ifndef KORVEL_COMMON_ERROR_QUEUE_H
#define KORVEL_COMMON_ERROR_QUEUE_H

#include <openssl/err.h>

namespace korvel {

class ErrorQueueGuard {
 public:
  ErrorQueueGuard() { ERR_set_mark(); }
  ~ErrorQueueGuard() { ERR_pop_to_mark(); }
  ErrorQueueGuard(const ErrorQueueGuard&) = delete;
  ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

}  // namespace korvel

#endif
