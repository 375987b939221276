// SPDX-License-Identifier: Apache-2.0
// The bounded string copy of the in-house base library, kept here as the library's own small
// layer. Internal: not exported.
#ifndef KORVEL_COMMON_PSTR_H
#define KORVEL_COMMON_PSTR_H

namespace plinth {
namespace PStr {

// Copies at most dst_size - 1 bytes of the zero-terminated src into dst and always writes a
// terminating zero; the bytes of dst after that zero keep their values. A longer src is cut.
// Returns the number of bytes copied, or -1 (copying nothing) when dst is null or dst_size < 1;
// a null src copies as the empty string.
int strcpy_x(char* dst, int dst_size, const char* src);

}  // namespace PStr
}  // namespace plinth

#endif
