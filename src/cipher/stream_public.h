// SPDX-License-Identifier: Apache-2.0
// What the public stream classes share: their format, and the arithmetic of their output.
#ifndef KORVEL_CIPHER_STREAM_PUBLIC_H
#define KORVEL_CIPHER_STREAM_PUBLIC_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <cstdint>

#include "cipher/stream_format.h"

namespace korvel {

// AES-256, HKDF-SHA256, S of 1 MiB or 4 KiB: Tink's AES256_GCM_HKDF_1MB and _4KB. A value
// of the enumeration that is neither gives a format that is not valid(), which every Begin
// refuses.
inline StreamFormat public_stream_format(KorvelSecurity::StreamSegment segment) {
  const bool known = segment == KorvelSecurity::StreamSegment::k4KiB ||
                     segment == KorvelSecurity::StreamSegment::k1MiB;
  return StreamFormat{StreamHash::sha256, KorvelSecurity::kStreamKeyBytes,
                      known ? KorvelSecurity::StreamSegmentBytes(segment) : 0};
}

// The bytes a sealer (tag 0) or an opener (tag 16) writes for n more bytes of input when it
// holds held bytes of segment index: each segment that is full and followed by a byte,
// turned from its input's size into its output's (plaintext + 16 when sealing, ciphertext
// - 16 when opening).
inline std::size_t stream_output_size(const StreamFormat& format, std::uint64_t index,
                                      std::size_t held, std::size_t n, std::size_t tag) {
  const std::size_t first = format.plain_size(index) + tag;  // input of the current segment
  const std::size_t later = format.plain_size(1) + tag;
  if (n <= first - held) return 0;
  const std::size_t rest = n - (first - held);  // input past the current segment
  const std::size_t more = (rest - 1) / later;  // later segments completed and followed
  const std::size_t grow = kStreamTagSize;
  return tag == 0 ? first + grow + more * (later + grow) : first - grow + more * (later - grow);
}

}  // namespace korvel

#endif
