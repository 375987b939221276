// SPDX-License-Identifier: Apache-2.0
// Every OpenSSL step the library takes may fail, and each failure must reach the caller as the
// function's failure signal with nothing of value left behind. Each function of the table runs
// once with no failure, which counts its wrapped calls (injection.h), then once for every K
// with the K-th call failed, checking each time: the failure signal; the output buffer
// untouched, or holding no plaintext where the header says it is wiped; the token's salt
// untouched; and OpenSSL's error queue. Leaks on these paths are the sanitizer and valgrind
// stages' to find: they run this program too.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// 40 bytes with no zero or sentinel byte: the ciphers' updates write two blocks of it before
// the finalisation.
const std::string kPlain = "Plaintext that must not leak, 40 bytes!!";
const char* const kTextKey = "injection key text";
const std::string kKey = pattern(32, 1, 0);
const std::string kIv = pattern(16, 1, 100);
const std::string kLongMacKey = pattern(100, 7, 3);  // longer than the hash's block

// Inputs made before any test runs, while no call is counted.
const std::string kTextCipher =
    ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey));
std::string buffer_cipher() {
  unsigned char out[48];
  return ciphers().Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey), bytes_of(kIv),
                                 out) == 48
             ? string_of(out, 48)
             : "";
}
const std::string kBufferCipher = buffer_cipher();
struct Sealed {
  std::string salt, token;
};
Sealed seal() {
  Sealed sealed;
  sealed.token = ciphers().QRCodeEncrypt(kTextKey, "CODE1234", sealed.salt);
  return sealed;
}
const Sealed kSealed = seal();

// Each call returns whether it gave the failure signal, and checks what it left behind.
using Call = std::function<bool()>;

// A function whose result is text, "" on failure.
Call text_call(std::function<std::string()> f) {
  return [f] { return f().empty(); };
}

bool aes_decrypt_call() {
  Bytes out(ks::AesDecryptSize(length_of(kTextCipher)), kSentinel);
  int n = 12345;
  const int r = ciphers().AesDecrypt(bytes_of(kTextCipher), length_of(kTextCipher),
                                     bytes_of(kTextKey), out.data(), &n);
  if (r == 0) {
    EXPECT_EQ(length_of(kPlain), n);
    return false;
  }
  EXPECT_EQ(-1, r);
  EXPECT_EQ(0, n);
  expect_no_plaintext(out);
  return true;
}

// pOut stays untouched on failure, but for the one case the header names: the padded last
// block is encrypted by a step of its own, after the whole blocks' ciphertext (32 bytes here)
// is written, and that ciphertext, nothing else, is what its failure leaves.
bool aes256_encrypt_call() {
  Bytes out(ks::Aes256EncryptSize(length_of(kPlain)), kSentinel);
  const int r = ciphers().Aes256Encrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kKey),
                                        bytes_of(kIv), out.data());
  if (r == 48) return false;
  EXPECT_EQ(-1, r);
  const Bytes whole_blocks(out.begin(), out.begin() + 32);
  if (whole_blocks != sentinels(32)) {
    EXPECT_EQ("EVP_Cipher", korvel_inject::failed_call());
    EXPECT_EQ(to_hex(kBufferCipher.substr(0, 32)), to_hex(string_of(out.data(), 32)));
  }
  expect_untouched(Bytes(out.begin() + 32, out.end()));
  return true;
}

bool aes256_decrypt_call() {
  Bytes out(ks::AES256DecryptSize(length_of(kBufferCipher)), kSentinel);
  const int r = ciphers().AES256Decrypt(bytes_of(kBufferCipher), length_of(kBufferCipher),
                                        bytes_of(kKey), bytes_of(kIv), out.data());
  if (r == length_of(kPlain)) return false;
  EXPECT_EQ(-1, r);
  expect_no_plaintext(out);
  return true;
}

// In place, the buffer is the ciphertext: a failed decryption step wipes it, all but its last
// block, so that neither the ciphertext nor any plaintext stays where the caller had them; a
// step that fails before it leaves the buffer as it was.
bool aes256_decrypt_in_place_call() {
  Bytes buffer = sentinels(ks::AES256DecryptSize(length_of(kBufferCipher)));
  std::copy(kBufferCipher.begin(), kBufferCipher.end(), buffer.begin());
  const Bytes before = buffer;
  const int r = ciphers().AES256Decrypt(buffer.data(), length_of(kBufferCipher), bytes_of(kKey),
                                        bytes_of(kIv), buffer.data());
  if (r == length_of(kPlain)) return false;
  EXPECT_EQ(-1, r);
  const std::size_t last = kBufferCipher.size() - 16;
  EXPECT_EQ(to_hex(string_of(before.data() + last, 32)),
            to_hex(string_of(buffer.data() + last, 32)))
      << "the last block and the bytes past it are not as they were";
  if (korvel_inject::failed_call() == "EVP_Cipher") {
    EXPECT_EQ(to_hex(std::string(last, '\0')),
              to_hex(string_of(buffer.data(), static_cast<int>(last))))
        << "the ciphertext before the last block is not wiped";
  } else {
    // Refused before a byte was decrypted: the buffer is the caller's ciphertext still.
    EXPECT_EQ(to_hex(string_of(before.data(), static_cast<int>(before.size()))),
              to_hex(string_of(buffer.data(), static_cast<int>(buffer.size()))))
        << "a step that failed before decryption changed the buffer";
  }
  return true;
}

bool qr_call() {
  std::string salt = "unchanged";
  const std::string token = ciphers().QRCodeEncrypt(kTextKey, "CODE1234", salt);
  if (!token.empty()) {
    EXPECT_EQ(8u, salt.size());
    return false;
  }
  EXPECT_EQ("unchanged", salt);
  return true;
}

bool qr_decrypt_call() {
  const std::string code = ciphers().QRCodeDecrypt(kTextKey, kSealed.salt, kSealed.token);
  if (code.empty()) return true;
  EXPECT_EQ("CODE1234", code);
  return false;
}

const std::string kMacHex = ks::HmacSHA256Encrypt(kPlain, kTextKey);
const std::string kLongKeyMacHex = ks::HmacSHA256Encrypt(kPlain, kLongMacKey);

// The input in two updates, as a file read in pieces arrives.
Call stream_call(std::function<ks::DigestStream()> make) {
  return [make] {
    ks::DigestStream stream = make();
    stream.Update(kPlain.data(), 17);
    stream.Update(kPlain.data() + 17, kPlain.size() - 17);
    return stream.Final().empty();
  };
}

std::string gcm_box() {
  Bytes out(ks::Aes256GcmSealSize(length_of(kPlain)));
  return ciphers().Aes256GcmSeal(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey), 5,
                           bytes_of(kKey), out.data()) == length_of(kPlain) + 28
             ? string_of(out.data(), length_of(kPlain) + 28)
             : "";
}
const std::string kGcmBox = gcm_box();

// A failed seal leaves no part of a box: pOut untouched or zeros.
bool gcm_seal_call() {
  Bytes out = sentinels(ks::Aes256GcmSealSize(length_of(kPlain)));
  const int r = ciphers().Aes256GcmSeal(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey), 5,
                                  bytes_of(kKey), out.data());
  if (r == length_of(kPlain) + 28) return false;
  EXPECT_EQ(-1, r);
  expect_no_plaintext(out);
  return true;
}

bool gcm_open_call() {
  Bytes out = sentinels(ks::Aes256GcmOpenSize(length_of(kGcmBox)));
  const int r = ciphers().Aes256GcmOpen(bytes_of(kGcmBox), length_of(kGcmBox), bytes_of(kTextKey), 5,
                                  bytes_of(kKey), out.data());
  if (r == length_of(kPlain)) {
    EXPECT_EQ(kPlain, string_of(out.data(), r));
    return false;
  }
  EXPECT_EQ(-1, r);
  expect_no_plaintext(out);
  return true;
}

// Streams of three 4 KiB segments, so that a failure can come before, in and after the
// first segment's plaintext is released.
const std::string kStreamPlain = pattern(9000, 13, 1);
constexpr ks::StreamSegment kSegment = ks::StreamSegment::k4KiB;

// A failed sealer call signals it, and leaves no plaintext in what it was writing; the
// stream is then over: Final fails too.
bool stream_seal_call() {
  ks::StreamSealer sealer(kSegment);
  Bytes header = sentinels(ks::kStreamHeaderBytes);
  if (!sealer.Begin(bytes_of(kKey), bytes_of(kTextKey), 5, header.data())) {
    expect_no_plaintext(header);
    return true;
  }
  std::size_t n = 0;
  for (const std::size_t at : {std::size_t{0}, std::size_t{5000}}) {
    const std::size_t k = at == 0 ? 5000 : kStreamPlain.size() - 5000;
    Bytes out = sentinels(sealer.UpdateSize(k));
    if (!sealer.Update(bytes_of(kStreamPlain) + at, k, out.data(), &n)) {
      EXPECT_EQ(0u, n);
      expect_no_plaintext(out);
      Bytes last(4096);
      EXPECT_FALSE(sealer.Final(last.data(), &n));
      return true;
    }
  }
  Bytes out = sentinels(sealer.FinalSize());
  if (sealer.Final(out.data(), &n)) return false;
  EXPECT_EQ(0u, n);
  expect_no_plaintext(out);
  return true;
}

std::string sealed_stream() {
  ks::StreamSealer sealer(kSegment);
  std::string stream(40, '\0');
  if (!sealer.Begin(bytes_of(kKey), bytes_of(kTextKey), 5, bytes_of(stream))) return "";
  Bytes out(sealer.UpdateSize(kStreamPlain.size()) + 4096);
  std::size_t n = 0, m = 0;
  if (!sealer.Update(bytes_of(kStreamPlain), kStreamPlain.size(), out.data(), &n) ||
      !sealer.Final(out.data() + n, &m))
    return "";
  return stream + string_of(out.data(), static_cast<int>(n + m));
}
const std::string kStream = sealed_stream();

// A failed opener call releases only whole segments that checked, and no plaintext after
// them.
bool stream_open_call() {
  ks::StreamOpener opener(kSegment);
  EXPECT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kTextKey), 5));
  Bytes out = sentinels(opener.UpdateSize(kStream.size()) + 4096);
  std::size_t n = 0, m = 0;
  bool ok = opener.Update(bytes_of(kStream), kStream.size(), out.data(), &n);
  if (ok) ok = opener.Final(out.data() + n, &m);
  EXPECT_EQ(kStreamPlain.substr(0, n + m), string_of(out.data(), static_cast<int>(n + m)));
  if (ok) {
    EXPECT_EQ(kStreamPlain.size(), n + m);
    return false;
  }
  EXPECT_EQ(0u, m);
  EXPECT_TRUE(n == 0 || n == 4040 || n == 4040 + 4080) << n;
  expect_no_plaintext(Bytes(out.begin() + static_cast<long>(n), out.end()));
  return true;
}

// Taking up the stream, and opening and sealing its first segment alone.
bool stream_segment_call() {
  ks::StreamSegmentCipher cipher(kSegment);
  if (!cipher.Resume(bytes_of(kKey), bytes_of(kTextKey), 5, bytes_of(kStream))) return true;
  Bytes out = sentinels(4040);
  if (!cipher.OpenSegment(0, false, bytes_of(kStream) + 40, 4056, out.data())) {
    expect_no_plaintext(out);
    return true;
  }
  EXPECT_EQ(kStreamPlain.substr(0, 4040), string_of(out.data(), 4040));
  Bytes sealed = sentinels(4056);
  if (!cipher.SealSegment(0, false, out.data(), 4040, sealed.data())) {
    expect_no_plaintext(sealed);
    return true;
  }
  EXPECT_EQ(kStream.substr(40, 4056), string_of(sealed.data(), 4056));
  return false;
}

// A new stream's header from the segment cipher: drawn, then keyed.
bool stream_segment_begin_call() {
  ks::StreamSegmentCipher cipher(kSegment);
  Bytes header = sentinels(40);
  if (!cipher.Begin(bytes_of(kKey), nullptr, 0, header.data())) {
    expect_no_plaintext(header);
    return true;
  }
  return false;
}

struct Row : NamedRow {
  Call call;
};

const Row kRows[] = {
    {"Md5Digest", text_call([] { return ks::Md5Digest(bytes_of(kPlain), length_of(kPlain)); })},
    {"Sha1Digest", text_call([] { return ks::Sha1Digest(bytes_of(kPlain), length_of(kPlain)); })},
    {"Sha256Encrypt", text_call([] { return ks::Sha256Encrypt(kPlain); })},
    {"HmacSHA256Encrypt", text_call([] { return ks::HmacSHA256Encrypt(kPlain, kTextKey); })},
    {"HmacSHA256Encrypt_LongKey",
     text_call([] { return ks::HmacSHA256Encrypt(kPlain, kLongMacKey); })},
    {"AesEncrypt", text_call([] {
       return ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey));
     })},
    {"AesDecrypt", aes_decrypt_call},
    {"Aes256Encrypt", aes256_encrypt_call},
    {"AES256Decrypt", aes256_decrypt_call},
    {"AES256Decrypt_InPlace", aes256_decrypt_in_place_call},
    {"QRCodeDecrypt", qr_decrypt_call},
    {"HmacSHA256Verify", [] { return !ks::HmacSHA256Verify(kPlain, kTextKey, kMacHex); }},
    {"HmacSHA256Verify_LongKey",
     [] { return !ks::HmacSHA256Verify(kPlain, kLongMacKey, kLongKeyMacHex); }},
    {"DigestStream_Md5", stream_call(ks::DigestStream::Md5)},
    {"DigestStream_Sha1", stream_call(ks::DigestStream::Sha1)},
    {"DigestStream_Sha256", stream_call(ks::DigestStream::Sha256)},
    {"DigestStream_Hmac", stream_call([] { return ks::DigestStream::HmacSHA256(kTextKey); })},
    {"DigestStream_HmacLongKey",
     stream_call([] { return ks::DigestStream::HmacSHA256(kLongMacKey); })},
    {"Aes256GcmOpen", gcm_open_call},
    {"StreamOpener", stream_open_call},
    {"StreamSegmentCipher", stream_segment_call},
};
// The functions that draw from the generator.
const Row kDrawingRows[] = {
    {"RandCode_Short", text_call([] { return ks::RandCode(8); })},
    {"RandCode_Long", text_call([] { return ks::RandCode(1000); })},
    {"QRCodeEncrypt", qr_call},
    {"Aes256GcmSeal", gcm_seal_call},
    {"StreamSealer", stream_seal_call},
    {"StreamSegmentCipher_Begin", stream_segment_begin_call},
};

// The caller's own entry on OpenSSL's error queue, pushed before the call.
constexpr int kCallerReason = 42;

void push_caller_entry() {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, kCallerReason);
}

std::vector<unsigned long> drain_queue() {
  std::vector<unsigned long> entries;
  for (unsigned long e; (e = ERR_get_error()) != 0;) entries.push_back(e);
  return entries;
}

bool is_callers(unsigned long e) {
  return ERR_GET_LIB(e) == ERR_LIB_USER && ERR_GET_REASON(e) == kCallerReason;
}

// Exactly the caller's entry: the library neither adds one (the injected failure's own
// included) nor removes one.
void expect_queue_as_the_caller_left_it() {
  const std::vector<unsigned long> entries = drain_queue();
  ASSERT_EQ(1u, entries.size()) << "the call added or removed entries";
  EXPECT_TRUE(is_callers(entries[0])) << "the caller's entry was replaced";
}

// Counts the calls of row with none failed, then fails each in turn.
void fail_every_step(const Row& row) {
  long steps = 0;
  std::string trace;
  push_caller_entry();
  {
    const korvel_inject::Counting counting;
    ASSERT_FALSE(row.call()) << "fails with no failure injected";
    steps = counting.calls();
    trace = counting.trace();
  }
  expect_queue_as_the_caller_left_it();
  ASSERT_GT(steps, 0) << "makes no wrapped call";
  SCOPED_TRACE("calls: " + trace);

  for (long k = 1; k <= steps; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(steps));
    push_caller_entry();
    std::string failed;
    bool signalled = false;
    {
      const korvel_inject::Counting counting(k);
      signalled = row.call();
      failed = counting.failed();
    }
    ASSERT_FALSE(failed.empty()) << "the same arguments made fewer calls";
    SCOPED_TRACE("failed: " + failed);
    EXPECT_TRUE(signalled) << "no failure signal";
    expect_queue_as_the_caller_left_it();
  }
}

// A stream whose round failed in a hash step (its Final or Verify failed) starts the next
// round afresh: that round's result is the one-shot's for its own input, the MAC's key and
// pads included.
struct StreamRow : NamedRow {
  std::function<ks::DigestStream()> make;
  std::function<std::string(const std::string&)> one_shot;
};

const StreamRow kStreamRows[] = {
    {{"Md5"},
     ks::DigestStream::Md5,
     [](const std::string& s) { return ks::Md5Digest(bytes_of(s), length_of(s)); }},
    {{"Sha256"}, ks::DigestStream::Sha256, ks::Sha256Encrypt},
    {{"Hmac"},
     [] { return ks::DigestStream::HmacSHA256(kTextKey); },
     [](const std::string& s) { return ks::HmacSHA256Encrypt(s, kTextKey); }},
    {{"HmacLongKey"},
     [] { return ks::DigestStream::HmacSHA256(kLongMacKey); },
     [](const std::string& s) { return ks::HmacSHA256Encrypt(s, kLongMacKey); }},
};

class StreamAfterFailure : public testing::TestWithParam<StreamRow> {};

TEST_P(StreamAfterFailure, TheNextRoundGivesItsOwnResult) {
  const StreamRow& row = GetParam();
  const std::string next = "the next round's input";
  const std::string expected = row.one_shot(kPlain);
  for (const bool verify : {false, true}) {
    for (long k = 1;; ++k) {
      SCOPED_TRACE((verify ? "Verify, failing wrapped call " : "Final, failing wrapped call ") +
                   std::to_string(k));
      ks::DigestStream stream = row.make();  // a long key is hashed here, outside the count
      std::string failed;
      bool round_ok = false;
      {
        const korvel_inject::Counting counting(k);
        stream.Update(kPlain.data(), 17);
        stream.Update(kPlain.data() + 17, kPlain.size() - 17);
        round_ok = verify ? stream.Verify(expected) : stream.Final() == expected;
        failed = counting.failed();
      }
      if (failed.empty()) {
        EXPECT_TRUE(round_ok);
        EXPECT_GT(k, 1) << "no wrapped call to fail";
        break;
      }
      SCOPED_TRACE("failed: " + failed);
      EXPECT_FALSE(round_ok);
      stream.Update(next.data(), next.size());
      EXPECT_EQ(row.one_shot(next), stream.Final());
      stream.Update(kPlain.data(), kPlain.size());
      EXPECT_TRUE(stream.Verify(expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamAfterFailure, testing::ValuesIn(kStreamRows), RowName());

class FailureInjection : public testing::TestWithParam<Row> {};

TEST_P(FailureInjection, EveryFailedStepGivesTheFailureSignal) { fail_every_step(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AllSteps, FailureInjection, testing::ValuesIn(kRows), RowName());
INSTANTIATE_TEST_SUITE_P(Draws, FailureInjection, testing::ValuesIn(kDrawingRows), RowName());

// Where the kernel has no getrandom (or a seccomp filter forbids it), the draws fall back to
// OpenSSL's generator, whose every call may fail too.
class FailureInjectionWithoutGetrandom : public testing::TestWithParam<Row> {};

TEST_P(FailureInjectionWithoutGetrandom, EveryFailedStepGivesTheFailureSignal) {
  const korvel_inject::KernelScope kernel({ENOSYS, 0, false});
  fail_every_step(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Draws, FailureInjectionWithoutGetrandom, testing::ValuesIn(kDrawingRows),
                         RowName());

}  // namespace
