// SPDX-License-Identifier: Apache-2.0
// StreamSegmentCipher: one segment of a stream at a time, in any order.
#include <KorvelSecurity.h>

#include <memory>

#include "cipher/stream_format.h"
#include "cipher/stream_public.h"
#include "common/pimpl.h"

namespace KorvelSecurity {

// Hidden: the exported class's members are the only symbols of the segment cipher.
struct __attribute__((visibility("hidden"))) StreamSegmentCipher::Impl {
  explicit Impl(const korvel::StreamFormat& f) : format(f) {}

  // Set at construction and kept across Begin and Resume; an enumeration value that is neither
  // size gives segment_size 0, which is not valid().
  korvel::StreamFormat format;
  korvel::StreamKey key;
};

StreamSegmentCipher::StreamSegmentCipher(StreamSegment eSegment)
    : impl_(std::make_unique<Impl>(korvel::public_stream_format(eSegment)).release()) {}

StreamSegmentCipher::~StreamSegmentCipher() { delete impl_; }

StreamSegmentCipher::StreamSegmentCipher(StreamSegmentCipher&& other) noexcept
    : impl_(korvel::take_impl(other.impl_)) {}

StreamSegmentCipher& StreamSegmentCipher::operator=(StreamSegmentCipher&& other) noexcept {
  korvel::move_impl(impl_, other.impl_);
  return *this;
}

bool StreamSegmentCipher::Begin(const unsigned char* pKey, const unsigned char* pAad,
                                std::size_t iAadLen, unsigned char* pOut) {
  if (impl_ == nullptr) return false;
  // The earlier stream's key goes before the arguments are looked at, so a refused call leaves the
  // object unkeyed rather than on the old stream.
  impl_->key.clear();
  if (pKey == nullptr || pOut == nullptr || (pAad == nullptr && iAadLen != 0)) return false;
  // pOut receives the header, 1 + 32 + 7 = 40 bytes, which Resume needs to derive the same key
  // again.
  return impl_->key.begin_fresh(impl_->format, pKey, kStreamKeyBytes, pAad, iAadLen, pOut);
}

bool StreamSegmentCipher::Resume(const unsigned char* pKey, const unsigned char* pAad,
                                 std::size_t iAadLen, const unsigned char* pHeader) {
  if (impl_ == nullptr) return false;
  impl_->key.clear();
  if (pKey == nullptr || pHeader == nullptr || (pAad == nullptr && iAadLen != 0)) return false;
  return impl_->key.resume(impl_->format, pKey, kStreamKeyBytes, pAad, iAadLen, pHeader);
}

// No index is remembered here: the caller must not seal two different plaintexts with the same
// iSegment and bLast under one header, since they would share a GCM nonce.
bool StreamSegmentCipher::SealSegment(std::uint64_t iSegment, bool bLast,
                                      const unsigned char* pData, std::size_t iDataLen,
                                      unsigned char* pOut) {
  // pOut is required even for empty plaintext, because the 16-byte tag is still written.
  return impl_ != nullptr && (pData != nullptr || iDataLen == 0) && pOut != nullptr &&
         korvel::segment_fits(impl_->format, iSegment, bLast, iDataLen) &&
         impl_->key.seal(iSegment, bLast, pData, iDataLen, pOut);
}

bool StreamSegmentCipher::OpenSegment(std::uint64_t iSegment, bool bLast,
                                      const unsigned char* pData, std::size_t iDataLen,
                                      unsigned char* pOut) {
  // Checked before the subtraction below, which would wrap for fewer than 16 bytes.
  if (impl_ == nullptr || pData == nullptr || iDataLen < kStreamTagBytes) return false;
  const std::size_t plain = iDataLen - kStreamTagBytes;
  // The fit is judged on the plaintext's length: with 4 KiB segments, segment 0 when not last
  // holds 4096 - 16 - 40 = 4040 bytes, so iDataLen must be 4056, and 4096 for later ones. A null
  // pOut passes only for a bare tag.
  return (pOut != nullptr || plain == 0) &&
         korvel::segment_fits(impl_->format, iSegment, bLast, plain) &&
         impl_->key.open(iSegment, bLast, pData, iDataLen, pOut);
}

}  // namespace KorvelSecurity
