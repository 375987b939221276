// SPDX-License-Identifier: Apache-2.0
// Byte input as the public interface defines it.
#ifndef KORVEL_COMMON_ARGS_H
#define KORVEL_COMMON_ARGS_H

namespace korvel {

// A count of zero or more, and a pointer that may be null only when there is nothing to read.
inline bool bytes_ok(const void* p, int n) { return n >= 0 && (p != nullptr || n == 0); }

}  // namespace korvel

#endif
