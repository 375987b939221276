// SPDX-License-Identifier: Apache-2.0
// The GCM box opener against OpenSSL's own AES-256-GCM, and the box round trip.
// Input: 32 key bytes (zeros past the input's end), a length byte and that many bytes of
// associated data, then the box.
// Properties: Aes256GcmOpen accepts exactly the boxes whose tag OpenSSL's GCM accepts, with
// its plaintext; a refusal leaves pOut, an exactly sized block, with no plaintext; the
// remainder sealed with Aes256GcmSeal opens to itself, and refuses with any one byte flipped.
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;

namespace {

constexpr unsigned char kFill = 0xA5;

int open_into(const Block& box, const std::string& aad, const std::string& key, Block* out) {
  return KorvelSecurity::Aes256GcmOpen(box.data(), box.len(), korvel_fuzz::bytes_of(aad),
                                       static_cast<int>(aad.size()), korvel_fuzz::bytes_of(key),
                                       out->data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const std::string key = in.padded(32);
  const std::string aad = in.bytes(in.byte());
  const Block box(in.rest());

  Block out(KorvelSecurity::Aes256GcmOpenSize(box.len()), kFill);
  const int r = open_into(box, aad, key, &out);
  std::string expected;
  if (korvel_fuzz::openssl_gcm_open(key, aad, box.str(box.size()), &expected)) {
    FUZZ_CHECK(r == static_cast<int>(expected.size()));
    FUZZ_CHECK(out.str(out.size()) == expected);
  } else {
    FUZZ_CHECK(r == -1);
    FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(out, kFill));
  }

  // The box's bytes as a plaintext of their own.
  Block sealed(KorvelSecurity::Aes256GcmSealSize(box.len()), 0);
  FUZZ_CHECK(KorvelSecurity::Aes256GcmSeal(box.data(), box.len(), korvel_fuzz::bytes_of(aad),
                                           static_cast<int>(aad.size()),
                                           korvel_fuzz::bytes_of(key),
                                           sealed.data()) == sealed.len());
  Block back(box.size(), kFill);
  FUZZ_CHECK(open_into(sealed, aad, key, &back) == box.len());
  FUZZ_CHECK(back.str(back.size()) == box.str(box.size()));
  const size_t at = (box.size() > 0 ? box.data()[0] * 131u + box.size() : 0) % sealed.size();
  sealed.data()[at] = static_cast<unsigned char>(sealed.data()[at] ^ (1u << (at % 8)));
  Block refused(box.size(), kFill);
  FUZZ_CHECK(open_into(sealed, aad, key, &refused) == -1);
  FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(refused, kFill));
  return 0;
}
