// SPDX-License-Identifier: Apache-2.0
// StreamSealer: a stream sealed as it flows. A full segment is held until a further byte
// (or Final) says whether it is the last, since that is part of its nonce.
#include <KorvelSecurity.h>

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

#include "cipher/stream_format.h"
#include "cipher/stream_public.h"
#include "common/pimpl.h"

namespace KorvelSecurity {

// Hidden: the exported class's members are the only symbols of the sealer.
struct __attribute__((visibility("hidden"))) StreamSealer::Impl {
  explicit Impl(const korvel::StreamFormat& f)
      : format(f), held(new unsigned char[f.valid() ? f.plain_size(1) : 0]) {}
  ~Impl() { end(); }

  void end() {
    OPENSSL_cleanse(held.get(), held_len);
    held_len = 0;
    key.clear();
  }

  // A segment is sealed from the held bytes and the start of the input together, once the
  // input reaches past it, so that only the part of the input after the last whole segment
  // is copied. Bytes of the call written so far are wiped with the stream when a step fails.
  bool update(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t* out_len) {
    std::size_t written = 0;
    while (n > 0) {
      const std::size_t full = format.plain_size(index);
      if (held_len + n <= full) {
        std::memcpy(held.get() + held_len, in, n);
        held_len += n;
        break;
      }
      // Not the last: a byte follows. The index after the 2^32nd segment's would not fit
      // its 4 bytes.
      const std::size_t take = full - held_len;
      if (index + 1 >= korvel::kStreamMaxSegments ||
          !key.seal(index, false, held.get(), held_len, in, take, out + written)) {
        OPENSSL_cleanse(out, written);
        end();
        return false;
      }
      written += full + korvel::kStreamTagSize;
      ++index;
      OPENSSL_cleanse(held.get(), held_len);
      held_len = 0;
      in += take;
      n -= take;
    }
    *out_len = written;
    return true;
  }

  std::size_t update_size(std::size_t n) const {
    if (!key.keyed()) return 0;
    return korvel::stream_output_size(format, index, held_len, n, 0);
  }

  korvel::StreamFormat format;
  korvel::StreamKey key;
  std::unique_ptr<unsigned char[]> held;  // the plaintext of the segment being filled
  std::size_t held_len = 0;
  std::uint64_t index = 0;  // of the segment being filled
};

StreamSealer::StreamSealer(StreamSegment eSegment)
    : impl_(std::make_unique<Impl>(korvel::public_stream_format(eSegment)).release()) {}

StreamSealer::~StreamSealer() { delete impl_; }

StreamSealer::StreamSealer(StreamSealer&& other) noexcept : impl_(korvel::take_impl(other.impl_)) {}

StreamSealer& StreamSealer::operator=(StreamSealer&& other) noexcept {
  korvel::move_impl(impl_, other.impl_);
  return *this;
}

bool StreamSealer::Begin(const unsigned char* pKey, const unsigned char* pAad, std::size_t iAadLen,
                         unsigned char* pOut) {
  if (impl_ == nullptr) return false;
  impl_->end();
  impl_->index = 0;
  if (pKey == nullptr || pOut == nullptr || (pAad == nullptr && iAadLen != 0)) return false;
  return impl_->key.begin_fresh(impl_->format, pKey, kStreamKeyBytes, pAad, iAadLen, pOut);
}

std::size_t StreamSealer::UpdateSize(std::size_t iDataLen) const {
  return impl_ == nullptr ? 0 : impl_->update_size(iDataLen);
}

bool StreamSealer::Update(const unsigned char* pData, std::size_t iDataLen, unsigned char* pOut,
                          std::size_t* pOutLen) {
  if (pOutLen == nullptr) return false;
  *pOutLen = 0;
  if (impl_ == nullptr || !impl_->key.keyed()) return false;
  if ((pData == nullptr && iDataLen != 0) ||
      (pOut == nullptr && impl_->update_size(iDataLen) != 0)) {
    impl_->end();
    return false;
  }
  return impl_->update(pData, iDataLen, pOut, pOutLen);
}

std::size_t StreamSealer::FinalSize() const {
  return impl_ == nullptr || !impl_->key.keyed() ? 0 : impl_->held_len + kStreamTagBytes;
}

bool StreamSealer::Final(unsigned char* pOut, std::size_t* pOutLen) {
  if (pOutLen == nullptr) return false;
  *pOutLen = 0;
  if (impl_ == nullptr || !impl_->key.keyed()) return false;
  const std::size_t n = impl_->held_len;
  const bool ok =
      pOut != nullptr && impl_->key.seal(impl_->index, true, impl_->held.get(), n, pOut);
  impl_->end();
  if (ok) *pOutLen = n + kStreamTagBytes;
  return ok;
}

}  // namespace KorvelSecurity
