// SPDX-License-Identifier: Apache-2.0
// The most one input to a command may hold, from the library's sizes, and how the tool says
// a size in its messages and help.
#ifndef KORVELSEC_SIZES_H
#define KORVELSEC_SIZES_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <string>

namespace korvelsec {

using KorvelSecurity::kMaxInputBytes;

// The longest plaintext whose text-cipher Base64 text still fits the library's int count:
// the whole blocks that the 3 bytes of each 4-character group hold, less the one byte of
// padding that every ciphertext has at least.
inline constexpr std::size_t kAes128MaxPlaintextBytes =
    kMaxInputBytes / 4 * 3 / KorvelSecurity::kAesBlockBytes * KorvelSecurity::kAesBlockBytes - 1;
// The buffer cipher's ciphertext, up to a block longer than its plaintext, must fit it too.
inline constexpr std::size_t kAes256MaxPlaintextBytes =
    kMaxInputBytes - KorvelSecurity::kAesBlockBytes;

// A size as the help and the messages give it: "2 GiB - 29" just under the int counts'
// limit, where the distance from it is what a reader compares, else the number itself.
std::string size_text(std::size_t bytes);

// "one input holds at most 2 GiB - 1 bytes": the limit of every input the library reads.
std::string input_limit_text();

}  // namespace korvelsec

#endif
