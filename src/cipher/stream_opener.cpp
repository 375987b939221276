// SPDX-License-Identifier: Apache-2.0
// StreamOpener: a stream opened as it flows. Whether a segment is the last is part of its
// nonce: a full segment opens as one that is not the last when its tag says so, and is held
// otherwise until a further byte (or Final) says which it is.
#include <KorvelSecurity.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "cipher/stream_format.h"
#include "cipher/stream_public.h"
#include "common/pimpl.h"

namespace KorvelSecurity {

// Hidden: the exported class's members are the only symbols of the opener.
struct __attribute__((visibility("hidden"))) StreamOpener::Impl {
  explicit Impl(const korvel::StreamFormat& f)
      : format(f), held(new unsigned char[f.valid() ? f.segment_size : 0]) {}
  ~Impl() { end(); }

  void end() {
    OPENSSL_cleanse(ikm, sizeof ikm);
    if (!aad.empty()) OPENSSL_cleanse(&aad[0], aad.size());
    aad.clear();
    OPENSSL_cleanse(header, sizeof header);
    OPENSSL_cleanse(held.get(), held_len);
    held_len = 0;
    header_len = 0;
    open = false;
    key.clear();
  }

  void fail(std::size_t* out_len, std::size_t released) {
    *out_len = released;
    end();
  }

  // The header comes first; once it is in, the segments' key is derived and the copy of the
  // key the stream was begun with is wiped.
  bool take_header(const unsigned char*& in, std::size_t& n) {
    const std::size_t take = std::min(format.header_size() - header_len, n);
    std::memcpy(header + header_len, in, take);
    header_len += take;
    in += take;
    n -= take;
    if (header_len < format.header_size() || key.keyed()) return true;
    const bool ok =
        key.resume(format, ikm, sizeof ikm, reinterpret_cast<const unsigned char*>(aad.data()),
                   aad.size(), header);
    OPENSSL_cleanse(ikm, sizeof ikm);
    return ok;
  }

  // As in the sealer, a segment is opened from the held bytes and the start of the input
  // together once the input reaches past it.
  bool update(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t* out_len) {
    std::size_t written = 0;
    if (!take_header(in, n)) {
      fail(out_len, 0);
      return false;
    }
    while (n > 0) {
      const std::size_t full = format.plain_size(index) + korvel::kStreamTagSize;
      // Input that ends where a segment ends, as pieces of a segment's size do: the segment is
      // tried as one that is not the last, which its tag settles, since the flag is part of
      // its nonce. Held and copied only when that fails: it may be the last. (A failing step
      // of the try drops the key, and the next call or Final fails on it.)
      if (held_len + n == full && index + 1 < korvel::kStreamMaxSegments &&
          key.open(index, false, held.get(), held_len, in, n, out + written)) {
        written += full - korvel::kStreamTagSize;
        ++index;
        held_len = 0;
        break;
      }
      if (held_len + n <= full) {
        std::memcpy(held.get() + held_len, in, n);
        held_len += n;
        break;
      }
      // Not the last: a byte follows. Refused when the stream would pass 2^32 segments.
      const std::size_t take = full - held_len;
      if (index + 1 >= korvel::kStreamMaxSegments ||
          !key.open(index, false, held.get(), held_len, in, take, out + written)) {
        fail(out_len, written);
        return false;
      }
      written += full - korvel::kStreamTagSize;
      ++index;
      held_len = 0;
      in += take;
      n -= take;
    }
    *out_len = written;
    return true;
  }

  std::size_t update_size(std::size_t n) const {
    if (!open) return 0;
    const std::size_t header_part = std::min(format.header_size() - header_len, n);
    // Every segment the input completes may be released, the one it ends with too.
    const std::size_t rest = n - header_part;
    const std::size_t first = format.plain_size(index) + korvel::kStreamTagSize - held_len;
    if (rest < first) return 0;
    const std::size_t later = format.plain_size(1) + korvel::kStreamTagSize;
    return first + held_len - korvel::kStreamTagSize +
           (rest - first) / later * (later - korvel::kStreamTagSize);
  }

  korvel::StreamFormat format;
  korvel::StreamKey key;
  bool open = false;  // begun, and neither ended nor failed
  unsigned char ikm[kStreamKeyBytes] = {};
  std::string aad;
  unsigned char header[korvel::kStreamMaxKeySize + 1 + korvel::kStreamPrefixSize] = {};
  std::size_t header_len = 0;
  std::unique_ptr<unsigned char[]> held;  // the ciphertext of the segment being filled
  std::size_t held_len = 0;
  std::uint64_t index = 0;  // of the segment being filled
};

StreamOpener::StreamOpener(StreamSegment eSegment)
    : impl_(std::make_unique<Impl>(korvel::public_stream_format(eSegment)).release()) {}

StreamOpener::~StreamOpener() { delete impl_; }

StreamOpener::StreamOpener(StreamOpener&& other) noexcept : impl_(korvel::take_impl(other.impl_)) {}

StreamOpener& StreamOpener::operator=(StreamOpener&& other) noexcept {
  korvel::move_impl(impl_, other.impl_);
  return *this;
}

bool StreamOpener::Begin(const unsigned char* pKey, const unsigned char* pAad,
                         std::size_t iAadLen) {
  if (impl_ == nullptr) return false;
  impl_->end();
  impl_->index = 0;
  if (pKey == nullptr || (pAad == nullptr && iAadLen != 0) || !impl_->format.valid()) return false;
  impl_->aad.assign(reinterpret_cast<const char*>(pAad), iAadLen);
  std::memcpy(impl_->ikm, pKey, sizeof impl_->ikm);
  impl_->open = true;
  return true;
}

std::size_t StreamOpener::UpdateSize(std::size_t iDataLen) const {
  return impl_ == nullptr ? 0 : impl_->update_size(iDataLen);
}

bool StreamOpener::Update(const unsigned char* pData, std::size_t iDataLen, unsigned char* pOut,
                          std::size_t* pOutLen) {
  if (pOutLen == nullptr) return false;
  *pOutLen = 0;
  if (impl_ == nullptr || !impl_->open) return false;
  if ((pData == nullptr && iDataLen != 0) ||
      (pOut == nullptr && impl_->update_size(iDataLen) != 0)) {
    impl_->end();
    return false;
  }
  return impl_->update(pData, iDataLen, pOut, pOutLen);
}

std::size_t StreamOpener::FinalSize() const {
  return impl_ == nullptr || !impl_->open || impl_->held_len < kStreamTagBytes
             ? 0
             : impl_->held_len - kStreamTagBytes;
}

bool StreamOpener::Final(unsigned char* pOut, std::size_t* pOutLen) {
  if (pOutLen == nullptr) return false;
  *pOutLen = 0;
  if (impl_ == nullptr || !impl_->open) return false;
  Impl& s = *impl_;
  const std::size_t n = s.held_len;
  // Nothing after the header, or less than a tag: the stream was cut.
  const bool ok = s.key.keyed() && n >= kStreamTagBytes &&
                  (pOut != nullptr || n == kStreamTagBytes) &&
                  s.key.open(s.index, true, s.held.get(), n, pOut);
  s.end();
  if (ok) *pOutLen = n - kStreamTagBytes;
  return ok;
}

}  // namespace KorvelSecurity
