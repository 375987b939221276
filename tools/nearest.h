// SPDX-License-Identifier: Apache-2.0
// The word a mistyped one most likely meant, for "did you mean" hints.
#ifndef KORVELSEC_NEAREST_H
#define KORVELSEC_NEAREST_H

#include <string>
#include <vector>

namespace korvelsec {

// The candidate closest to typed by edit distance, when close enough to be what was meant:
// within a third of typed's length, or holding typed's characters in order (--key-file in
// --key-hex-file); "" when none is. Ties go to the first candidate.
std::string nearest_word(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace korvelsec

#endif
