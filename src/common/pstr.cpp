// SPDX-License-Identifier: Apache-2.0
#include "common/pstr.h"

namespace plinth {
namespace PStr {

int strcpy_x(char* dst, int dst_size, const char* src) {
  if (dst == nullptr || dst_size < 1) return -1;
  int n = 0;
  if (src != nullptr) {
    // The bound is tested first, so src needs no terminator within dst_size - 1 bytes: size 4 cuts
    // "abcdef" to "abc", returning 3.
    while (n < dst_size - 1 && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = '\0';
  return n;
}

}  // namespace PStr
}  // namespace plinth
