// SPDX-License-Identifier: Apache-2.0
#include "sizes.h"

namespace korvelsec {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  const std::size_t limit = kMaxInputBytes + 1;  // a whole number of GiB
  const std::size_t below = limit - bytes;
  // At or past the limit the subtraction above gives 0 or wraps, hence the first test. The
  // quotient is 1024, so only sizes 1 to 1023 bytes below the limit are written as a distance.
  if (bytes >= limit || below >= kGiB / (1 << 20)) return std::to_string(bytes);
  return std::to_string(limit / kGiB) + " GiB - " + std::to_string(below);
}

std::string input_limit_text() {
  return "one input holds at most " + size_text(kMaxInputBytes) + " bytes";
}

}  // namespace korvelsec
