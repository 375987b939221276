// Many threads call all thirteen functions at once; every deterministic result must equal the
// one computed on a single thread beforehand, and the random ones must keep their properties.
// Its own program, so it runs alone (and quickly enough) under ThreadSanitizer.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// Compute runs the deterministic calls on one input and gathers their outputs in a Results;
// RandomPartsHold covers the calls whose output varies. The test fills a reference table on the
// main thread, then starts the workers, which recompute the entries and count differences. The
// table, inputs, key and IV are only read once workers exist, so they need no lock.
constexpr int kThreads = 16;
constexpr int kRounds = 500;

// A new field must also go into operator==, or its differences pass unnoticed.
struct Results {
  std::string base64, base64Decoded, text, textDecrypted, cipher, cipherDecrypted;
  std::string md5, sha1, sha256, hmac;
  bool operator==(const Results& o) const {
    return base64 == o.base64 && base64Decoded == o.base64Decoded && text == o.text &&
           textDecrypted == o.textDecrypted && cipher == o.cipher &&
           cipherDecrypted == o.cipherDecrypted && md5 == o.md5 && sha1 == o.sha1 &&
           sha256 == o.sha256 && hmac == o.hmac;
  }
};

const std::string kKey = Pattern(32, 7, 3);
const std::string kIv = Pattern(16, 11, 5);

Results Compute(const std::string& in) {
  Results r;
  r.base64 = ks::Base64Encode(U(in), Len(in));
  // The slack holds the cipher's padding, which lengthens the output: 100 bytes become 112.
  std::vector<unsigned char> buf(in.size() + 64);
  int n = -1;
  ks::Base64Decode(U(r.base64), Len(r.base64), buf.data(), &n);
  r.base64Decoded = n < 0 ? "<malformed>" : S(buf.data(), n);

  r.text = ks::AesEncrypt(U(in), Len(in), U("thread key text"));
  // Reset so that the length left by Base64Decode cannot pass for a result of AesDecrypt.
  n = -1;
  ks::AesDecrypt(U(r.text), Len(r.text), U("thread key text"), buf.data(), &n);
  r.textDecrypted = n < 0 ? "<failed>" : S(buf.data(), n);

  const int c = ks::Aes256Encrypt(U(in), Len(in), U(kKey), U(kIv), buf.data());
  r.cipher = c < 0 ? "<failed>" : S(buf.data(), c);
  std::vector<unsigned char> back(r.cipher.size() + 16);
  const int p = ks::AES256Decrypt(U(r.cipher), Len(r.cipher), U(kKey), U(kIv), back.data());
  r.cipherDecrypted = p < 0 ? "<failed>" : S(back.data(), p);

  r.md5 = ks::Md5Digest(U(in), Len(in));
  r.sha1 = ks::Sha1Digest(U(in), Len(in));
  r.sha256 = ks::Sha256Encrypt(in);
  r.hmac = ks::HmacSHA256Encrypt(in, "thread mac key");
  return r;
}

// RandCode and QRCodeEncrypt differ on every call: check what must hold instead.
bool RandomPartsHold(const std::string& code) {
  const std::string r = ks::RandCode(12);
  std::string salt;
  const std::string token = ks::QRCodeEncrypt("thread key text", code, salt);
  if (r.size() != 12 || !IsAlphanumeric(r)) return false;
  // The 8-character code and 8 filler bytes are sealed as 32 bytes, hence 64 hex digits.
  if (token.size() != 64 || !IsLowerHex(token) || salt.size() != 8 || !IsAlphanumeric(salt))
    return false;
  return ks::QRCodeDecrypt("thread key text", salt, token) == code;
}

TEST(ThreadStress, AllFunctionsAgreeWithSingleThreadedResults) {
  // Empty, a single byte, one past a 16-byte block, and up to a length beyond the cipher's
  // 512-byte stack scratch.
  const std::vector<std::string> inputs = {"", "A", Pattern(17), Pattern(100, 13, 1),
                                           Pattern(1000, 5, 2)};
  std::vector<Results> reference;
  for (const std::string& in : inputs) {
    reference.push_back(Compute(in));
    // A failure marker would equal itself in every thread, so the round trips must first give back
    // the input.
    ASSERT_EQ(in, reference.back().base64Decoded);
    ASSERT_EQ(in, reference.back().textDecrypted);
    ASSERT_EQ(in, reference.back().cipherDecrypted);
  }

  std::atomic<bool> go{false};
  // Plain ints suffice: each thread writes only its own slot, and the slots are read after the
  // joins.
  std::vector<int> mismatches(kThreads, 0), randomFailures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Neighbouring threads work on different inputs at the same round: thread 3 in round 4
        // takes 7 % 5 = 2.
        const std::size_t i = static_cast<std::size_t>(t + round) % inputs.size();
        if (!(Compute(inputs[i]) == reference[i])) ++mismatches[static_cast<std::size_t>(t)];
        // The code differs per thread, such as CODE1003 for thread 3, so a mix-up between threads
        // shows.
        if (!RandomPartsHold("CODE" + std::to_string(1000 + t)))
          ++randomFailures[static_cast<std::size_t>(t)];
      }
    });
  }
  // Released only once all threads exist, so that their calls overlap.
  go.store(true);
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, mismatches[static_cast<std::size_t>(t)]) << "thread " << t;
    EXPECT_EQ(0, randomFailures[static_cast<std::size_t>(t)]) << "thread " << t;
  }
}

}  // namespace
