// SPDX-License-Identifier: Apache-2.0
// Many threads call all sixteen functions and the digest streams at once; every deterministic result must equal the
// one computed on a single thread beforehand, and the random ones must keep their properties.
// Its own program, so it runs alone (and quickly enough) under ThreadSanitizer.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr int kThreads = 16;
constexpr int kRounds = 500;

// One input's outcome from every deterministic call. Failures are stored as marker strings such as
// "<failed>", so they take part in the comparison like other values. A field added here must also
// go into tie(), or a difference in it would pass unnoticed.
struct Results {
  std::string base64, base64_decoded, text, text_decrypted, cipher, cipher_decrypted;
  std::string md5, sha1, sha256, hmac, streamed_sha256, streamed_hmac, box_opened;
  bool mac_verified = false;
  // The one list of the fields, which equality compares.
  auto tie() const {
    return std::tie(base64, base64_decoded, text, text_decrypted, cipher, cipher_decrypted, md5,
                    sha1, sha256, hmac, streamed_sha256, streamed_hmac, box_opened, mac_verified);
  }
  bool operator==(const Results& o) const { return tie() == o.tie(); }
};

// Read-only once initialized, so the threads share both without a lock.
const std::string kKey = pattern(32, 7, 3);
const std::string kIv = pattern(16, 11, 5);

Results compute(const std::string& in) {
  Results r;
  r.base64 = ks::Base64Encode(bytes_of(in), length_of(in));
  // Reused as the output of four calls below, so each result is copied into a string before the
  // next call overwrites it.
  std::vector<unsigned char> buf(in.size() + 64);
  int n = -1;
  ks::Base64Decode(bytes_of(r.base64), length_of(r.base64), buf.data(), &n);
  r.base64_decoded = n < 0 ? "<malformed>" : string_of(buf.data(), n);

  r.text = ciphers().AesEncrypt(bytes_of(in), length_of(in), bytes_of("thread key text"));
  // Reset so that the length left by the Base64 call can't pass for a successful decryption.
  n = -1;
  ciphers().AesDecrypt(bytes_of(r.text), length_of(r.text), bytes_of("thread key text"), buf.data(),
                       &n);
  r.text_decrypted = n < 0 ? "<failed>" : string_of(buf.data(), n);

  const int c = ciphers().Aes256Encrypt(bytes_of(in), length_of(in), bytes_of(kKey), bytes_of(kIv),
                                        buf.data());
  r.cipher = c < 0 ? "<failed>" : string_of(buf.data(), c);
  std::vector<unsigned char> back(ks::AES256DecryptSize(length_of(r.cipher)));
  const int p = ciphers().AES256Decrypt(bytes_of(r.cipher), length_of(r.cipher), bytes_of(kKey),
                                        bytes_of(kIv), back.data());
  r.cipher_decrypted = p < 0 ? "<failed>" : string_of(back.data(), p);

  r.md5 = ks::Md5Digest(bytes_of(in), length_of(in));
  r.sha1 = ks::Sha1Digest(bytes_of(in), length_of(in));
  r.sha256 = ks::Sha256Encrypt(in);
  r.hmac = ks::HmacSHA256Encrypt(in, "thread mac key");
  r.mac_verified = ks::HmacSHA256Verify(in, "thread mac key", r.hmac);
  ks::DigestStream sha256 = ks::DigestStream::Sha256();
  ks::DigestStream hmac = ks::DigestStream::HmacSHA256("thread mac key");
  // Chunks of 7 don't line up with SHA-256's 64-byte blocks: the tenth covers bytes 63 to 69 and
  // crosses a boundary. An input of 17 bytes goes in as 7, 7 and 3; an empty one gets no Update at
  // all, and Final must still match the one-shot digest.
  for (std::size_t at = 0; at < in.size(); at += 7) {
    sha256.Update(in.data() + at, std::min<std::size_t>(7, in.size() - at));
    hmac.Update(in.data() + at, std::min<std::size_t>(7, in.size() - at));
  }
  r.streamed_sha256 = sha256.Final();
  r.streamed_hmac = hmac.Final();
  // A box differs on every call (its nonce); what it opens to does not.
  std::vector<unsigned char> box(ks::Aes256GcmSealSize(length_of(in)));
  // kIv serves here as 16 bytes of associated data, not as a nonce; opening must be given the same
  // bytes. Both box calls use the free functions directly, whatever the environment chose for
  // ciphers().
  const int b = ks::Aes256GcmSeal(bytes_of(in), length_of(in), bytes_of(kIv), 16, bytes_of(kKey),
                                  box.data());
  // A failed seal returns a negative number, which must not be passed on as a length.
  n = b < 0 ? -1
            : ks::Aes256GcmOpen(box.data(), b, bytes_of(kIv), 16, bytes_of(kKey), buf.data());
  r.box_opened = n < 0 ? "<failed>" : string_of(buf.data(), n);
  return r;
}

// RandCode and QRCodeEncrypt differ on every call: check what must hold instead.
bool random_parts_hold(const std::string& code) {
  // The sizes are tested next to the character checks because those accept an empty string.
  // QRCodeEncrypt hands the salt back through its last argument, and decryption needs that same
  // salt to recover the code.
  const std::string r = ks::RandCode(12);
  std::string salt;
  const std::string token = ciphers().QRCodeEncrypt("thread key text", code, salt);
  if (r.size() != 12 || !is_alphanumeric(r)) return false;
  if (token.size() != 64 || !is_lower_hex(token) || salt.size() != 8 || !is_alphanumeric(salt))
    return false;
  return ciphers().QRCodeDecrypt("thread key text", salt, token) == code;
}

TEST(ThreadStress, AllFunctionsAgreeWithSingleThreadedResults) {
  // Lengths include zero, one, and 17, which is one byte past an AES block.
  const std::vector<std::string> inputs = {"", "A", pattern(17), pattern(100, 13, 1),
                                           pattern(1000, 5, 2)};
  std::vector<Results> reference;
  for (const std::string& in : inputs) {
    reference.push_back(compute(in));
    // The reference is checked against the inputs before it is used to judge the threads. An
    // ASSERT may return from the test here because no thread is running yet; once threads are
    // joinable, an early return would destroy them and terminate the program.
    ASSERT_EQ(in, reference.back().base64_decoded);
    ASSERT_EQ(in, reference.back().text_decrypted);
    ASSERT_EQ(in, reference.back().cipher_decrypted);
    ASSERT_EQ(in, reference.back().box_opened);
    ASSERT_EQ(reference.back().sha256, reference.back().streamed_sha256);
    ASSERT_EQ(reference.back().hmac, reference.back().streamed_hmac);
    ASSERT_TRUE(reference.back().mac_verified);
  }

  std::atomic<bool> go{false};
  // Sized up front and never resized, with each thread writing just its own element, so plain ints
  // need no lock.
  std::vector<int> mismatches(kThreads, 0), random_failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. The rest is captured by reference and
    // outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Shifts the input by thread, so neighbours work on different data at the same time:
        // thread 3 in round 4 takes 7 mod 5 = input 2. In 500 rounds each thread uses each input
        // 100 times.
        const std::size_t i = static_cast<std::size_t>(t + round) % inputs.size();
        if (!(compute(inputs[i]) == reference[i])) ++mismatches[static_cast<std::size_t>(t)];
        // Each thread has its own code, CODE1003 for thread 3, so state leaking between threads
        // would show as a wrong decryption.
        if (!random_parts_hold("CODE" + std::to_string(1000 + t)))
          ++random_failures[static_cast<std::size_t>(t)];
      }
    });
  }
  // Released only after the last thread is created, so that they overlap instead of the first ones
  // finishing early.
  go.store(true);
  // The joins must come before the counters are read: they make the threads' writes visible here.
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, mismatches[static_cast<std::size_t>(t)]) << "thread " << t;
    EXPECT_EQ(0, random_failures[static_cast<std::size_t>(t)]) << "thread " << t;
  }
}

}  // namespace
