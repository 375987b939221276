// SPDX-License-Identifier: Apache-2.0
// The token reader refuses in one shape: a token of the right length and digits takes the
// same OpenSSL calls, in the same order, whether it opens, was sealed under another key text,
// or holds a bad padding block or bad filler, so that no refusal can be told from another by
// the work it does. (The timing of the same comparison is bench/qr_reader_timing.)
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <string>
#include <vector>

#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

struct Opened {
  std::string code, trace;
};

Opened open_counted(const std::string& key_text, const std::string& salt,
                    const std::string& token) {
  const korvel_inject::Counting counting;
  Opened opened;
  opened.code = ciphers().QRCodeDecrypt(key_text, salt, token);
  opened.trace = counting.trace();
  return opened;
}

TEST(QrReaderShape, EveryRefusalMakesTheCallsOfAnOpening) {
  const std::vector<Vector> vectors = read_vectors("qr_token_python.txt");
  ASSERT_FALSE(vectors.empty());
  const Vector& good = vectors.front();
  // On sessions, the first opening also makes the context; the counted ones all re-key it.
  ciphers().QRCodeDecrypt(good["key_text"], good["salt"], to_hex(good["token"]));
  const Opened opened = open_counted(good["key_text"], good["salt"], to_hex(good["token"]));
  ASSERT_EQ(good["code"], opened.code);
  ASSERT_FALSE(opened.trace.empty());

  // The refused rows under the first row's key text and salt: bad padding, bad filler,
  // blocks of other lengths.
  std::size_t refusals = 0;
  for (const Vector& v : vectors) {
    if (!v["code"].empty() || v["key_text"] != good["key_text"] || v["salt"] != good["salt"])
      continue;
    SCOPED_TRACE(v.where);
    const Opened refused = open_counted(v["key_text"], v["salt"], to_hex(v["token"]));
    EXPECT_EQ("", refused.code);
    EXPECT_EQ(opened.trace, refused.trace);
    ++refusals;
  }
  EXPECT_GT(refusals, 0u);
  const Opened wrong_key = open_counted("another key text", good["salt"], to_hex(good["token"]));
  EXPECT_EQ("", wrong_key.code);
  EXPECT_EQ(opened.trace, wrong_key.trace);
}

}  // namespace
