// SPDX-License-Identifier: Apache-2.0
// A CipherSession kept across many calls gives every call the free function's result and
// bytes, whatever came before it on the session: keys, algorithms and directions interleave,
// failing calls (a wrong key, damaged or malformed input, bad arguments) sit between good
// ones, and the session is moved, cleared and carried across fork().
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// What a call gave back: its result and every byte of its output buffer.
struct Outcome {
  std::string result;
  Bytes out;
  int out_len = 12345;
  bool operator==(const Outcome& o) const {
    return result == o.result && out == o.out && out_len == o.out_len;
  }
};

// One call, made through the session when there is one, else through the free function.
using Step = std::function<Outcome(ks::CipherSession*)>;

const std::string kPlain = pattern(45, 37, 11);
const std::string kKeyA = pattern(32, 29, 0), kKeyB = pattern(32, 29, 1);
const std::string kIvA = pattern(16, 53, 0), kIvB = pattern(16, 53, 1);
const char* const kTextKeyA = "session key text A";
const char* const kTextKeyB = "session key text B";

Step text_encrypt(const std::string& plain, const char* key) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    o.result = s ? s->AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(key))
                 : ks::AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(key));
    return o;
  };
}

Step text_decrypt(const std::string& text, const char* key) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    o.out = sentinels(ks::AesDecryptSize(length_of(text)));
    const int r =
        s ? s->AesDecrypt(bytes_of(text), length_of(text), bytes_of(key), o.out.data(), &o.out_len)
          : ks::AesDecrypt(bytes_of(text), length_of(text), bytes_of(key), o.out.data(),
                           &o.out_len);
    o.result = std::to_string(r);
    return o;
  };
}

// In place when in_place: the buffer starts as the input, then the sentinel.
Step buffer_encrypt_step(const std::string& plain, const std::string& key, const std::string& iv,
                         bool in_place = false) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    o.out = sentinels(plain.size() + 32);
    std::copy(plain.begin(), plain.end(), o.out.begin());
    const unsigned char* in = in_place ? o.out.data() : bytes_of(plain);
    const int r =
        s ? s->Aes256Encrypt(in, length_of(plain), bytes_of(key), bytes_of(iv), o.out.data())
          : ks::Aes256Encrypt(in, length_of(plain), bytes_of(key), bytes_of(iv), o.out.data());
    o.result = std::to_string(r);
    return o;
  };
}

Step buffer_decrypt_step(const std::string& cipher, const std::string& key, const std::string& iv,
                         bool in_place = false) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    o.out = sentinels(ks::AES256DecryptSize(length_of(cipher)));
    std::copy(cipher.begin(), cipher.end(), o.out.begin());
    const unsigned char* in = in_place ? o.out.data() : bytes_of(cipher);
    const int r =
        s ? s->AES256Decrypt(in, length_of(cipher), bytes_of(key), bytes_of(iv), o.out.data())
          : ks::AES256Decrypt(in, length_of(cipher), bytes_of(key), bytes_of(iv), o.out.data());
    o.result = std::to_string(r);
    return o;
  };
}

Step token_open(const std::string& key_text, const std::string& salt, const std::string& token) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    o.result =
        s ? s->QRCodeDecrypt(key_text, salt, token) : ks::QRCodeDecrypt(key_text, salt, token);
    return o;
  };
}

// Sealing draws a fresh salt and filler, so its token is compared by what opens it: the
// session's token opens with the free reader, and a refused code leaves the salt alone.
Step token_seal(const std::string& key_text, const std::string& code) {
  return [=](ks::CipherSession* s) {
    Outcome o;
    std::string salt = "unchanged";
    const std::string token =
        s ? s->QRCodeEncrypt(key_text, code, salt) : ks::QRCodeEncrypt(key_text, code, salt);
    o.result = token.empty() ? "refused, salt " + salt
                             : "opens to " + ks::QRCodeDecrypt(key_text, salt, token);
    return o;
  };
}

struct Sealed {
  std::string salt, token;
};
Sealed seal(const std::string& key_text, const std::string& code) {
  Sealed sealed;
  sealed.token = ks::QRCodeEncrypt(key_text, code, sealed.salt);
  return sealed;
}

// A mix of every function with both keys and both IVs, and a failing call between most good
// ones.
std::vector<std::pair<std::string, Step>> interleaved_steps() {
  const std::string text_a =
      ks::AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKeyA));
  const std::string text_b = ks::AesEncrypt(bytes_of(kPlain), 7, bytes_of(kTextKeyB));
  const std::string cipher_a = buffer_encrypt(kPlain, kKeyA, kIvA);
  const std::string cipher_b = buffer_encrypt(kPlain.substr(0, 32), kKeyB, kIvB);
  const std::string one_block_a = buffer_encrypt(kPlain.substr(0, 9), kKeyA, kIvA);
  const std::string long_plain = pattern(300, 41, 3);
  const std::string long_a = buffer_encrypt(long_plain, kKeyA, kIvB);
  const std::string long_text_a =
      ks::AesEncrypt(bytes_of(long_plain), length_of(long_plain), bytes_of(kTextKeyA));
  const Sealed sealed = seal("token key text", "CODE1234");
  std::string bad_token = sealed.token;
  bad_token[10] = bad_token[10] == '0' ? '1' : '0';

  return {
      {"text encrypt A", text_encrypt(kPlain, kTextKeyA)},
      {"buffer decrypt A", buffer_decrypt_step(cipher_a, kKeyA, kIvA)},
      {"text decrypt A with B's key", text_decrypt(text_a, kTextKeyB)},
      {"text decrypt A", text_decrypt(text_a, kTextKeyA)},
      {"buffer decrypt A with B's key", buffer_decrypt_step(cipher_a, kKeyB, kIvA)},
      {"buffer encrypt B", buffer_encrypt_step(kPlain, kKeyB, kIvB)},
      {"buffer decrypt B in place", buffer_decrypt_step(cipher_b, kKeyB, kIvB, true)},
      {"damaged buffer decrypt in place",
       buffer_decrypt_step(damage_padding(cipher_a), kKeyA, kIvA, true)},
      {"token open", token_open("token key text", sealed.salt, sealed.token)},
      {"damaged token open", token_open("token key text", sealed.salt, bad_token)},
      {"token open with a wrong key text", token_open("wrong key text", sealed.salt, sealed.token)},
      {"buffer encrypt A in place", buffer_encrypt_step(kPlain, kKeyA, kIvA, true)},
      {"token seal", token_seal("token key text", "CODE5678")},
      {"token seal of a 7-byte code", token_seal("token key text", "CODE567")},
      {"malformed text decrypt", text_decrypt("not Base64!", kTextKeyA)},
      {"text decrypt B", text_decrypt(text_b, kTextKeyB)},
      {"ciphertext of 17 bytes", buffer_decrypt_step(cipher_a.substr(0, 17), kKeyA, kIvA)},
      {"empty text encrypt", text_encrypt("", kTextKeyB)},
      {"text decrypt of a damaged text",
       text_decrypt(encode_base64(damage_padding(decode_base64(text_a))), kTextKeyA)},
      {"buffer decrypt B", buffer_decrypt_step(cipher_b, kKeyB, kIvB)},
      // The same keys again under other IVs and lengths: a session that keeps a key applies
      // each call's IV itself, to the first block only, short inputs and long.
      {"buffer encrypt A under B's IV", buffer_encrypt_step(kPlain, kKeyA, kIvB)},
      {"empty buffer encrypt A", buffer_encrypt_step("", kKeyA, kIvA)},
      {"buffer encrypt A of 16 bytes under B's IV",
       buffer_encrypt_step(kPlain.substr(0, 16), kKeyA, kIvB)},
      {"buffer encrypt A of 256 bytes", buffer_encrypt_step(pattern(256, 7, 1), kKeyA, kIvA)},
      {"buffer encrypt A of 300 bytes in place under B's IV",
       buffer_encrypt_step(long_plain, kKeyA, kIvB, true)},
      {"buffer decrypt A under a wrong IV", buffer_decrypt_step(cipher_a, kKeyA, kIvB)},
      {"one-block buffer decrypt A", buffer_decrypt_step(one_block_a, kKeyA, kIvA, true)},
      {"one-block buffer decrypt A under a wrong IV",
       buffer_decrypt_step(one_block_a, kKeyA, kIvB)},
      {"buffer decrypt A of 300 bytes in place", buffer_decrypt_step(long_a, kKeyA, kIvB, true)},
      {"buffer decrypt A of 300 bytes under a wrong IV", buffer_decrypt_step(long_a, kKeyA, kIvA)},
      {"text encrypt A of 300 bytes", text_encrypt(long_plain, kTextKeyA)},
      {"text decrypt A of 300 bytes", text_decrypt(long_text_a, kTextKeyA)},
      {"text decrypt A of 300 bytes with B's key", text_decrypt(long_text_a, kTextKeyB)},
      {"text encrypt B", text_encrypt(kPlain, kTextKeyB)},
  };
}

// Runs the steps on one session, each compared with the free function.
void expect_steps_match(ks::CipherSession& session,
                        const std::vector<std::pair<std::string, Step>>& steps) {
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const Outcome free = step(nullptr);
    const Outcome kept = step(&session);
    EXPECT_EQ(free.result, kept.result);
    EXPECT_EQ(free.out_len, kept.out_len);
    EXPECT_EQ(free.out, kept.out) << "the bytes written to the output buffer differ";
  }
}

TEST(CipherSession, InterleavedCallsMatchTheFreeFunctions) {
  const auto steps = interleaved_steps();
  ks::CipherSession session;
  // Forwards, backwards and forwards again: every step follows several different ones.
  expect_steps_match(session, steps);
  expect_steps_match(session, {steps.rbegin(), steps.rend()});
  expect_steps_match(session, steps);
}

// Every step right after every other, on one session kept throughout: whichever key, IV,
// direction and outcome the call before had, and however long the history before that.
TEST(CipherSession, EveryStepAfterEveryOtherMatchesTheFreeFunctions) {
  const auto steps = interleaved_steps();
  ks::CipherSession session;
  for (const auto& before : steps)
    for (const auto& after : steps) {
      SCOPED_TRACE("after " + before.first);
      expect_steps_match(session, {before, after});
    }
}

TEST(CipherSession, MovedSessionsKeepWorking) {
  const auto steps = interleaved_steps();
  ks::CipherSession first;
  expect_steps_match(first, steps);

  ks::CipherSession second(std::move(first));
  expect_steps_match(second, steps);
  expect_steps_match(first, steps);  // a moved-from session is empty and usable

  ks::CipherSession third;
  expect_steps_match(third, steps);
  third = std::move(second);  // third's contexts are freed, second's taken over
  expect_steps_match(third, steps);
  expect_steps_match(second, steps);

  third = std::move(third);  // assigning a session to itself keeps it
  expect_steps_match(third, steps);
}

TEST(CipherSession, ClearedSessionsKeepWorking) {
  const auto steps = interleaved_steps();
  ks::CipherSession session;
  session.Clear();  // before any call: nothing to clear
  expect_steps_match(session, steps);
  session.Clear();
  expect_steps_match(session, steps);
  session.Clear();
  session.Clear();
  expect_steps_match(session, steps);
}

TEST(CipherSession, DestroyedAfterEveryKindOfCall) {
  for (const auto& [name, step] : interleaved_steps()) {
    SCOPED_TRACE(name);
    ks::CipherSession session;
    EXPECT_EQ(step(nullptr), step(&session));
  }  // sanitizers and valgrind see any leak or double free of the contexts
}

// A session used before fork() works in the child: its contexts are plain memory of the
// process, and OpenSSL's implementations need no re-initialisation after a fork.
TEST(CipherSession, WorksInTheChildAfterFork) {
  const auto steps = interleaved_steps();
  std::vector<Outcome> expected;
  for (const auto& step : steps) expected.push_back(step.second(nullptr));
  ks::CipherSession session;
  expect_steps_match(session, steps);

  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    int failed = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (!(steps[i].second(&session) == expected[i])) failed = 1;
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "a call in the child gave another result";
  expect_steps_match(session, steps);  // and in the parent, still
}

// The session's nonces wait in memory that fork() gives the child empty: parent and child
// each seal more boxes than one refill holds, and no nonce of one is a nonce of the other. A
// pool copied into the child would hand both the same nonces, which gives away the XOR of
// their plaintexts under the one key.
TEST(CipherSession, ParentAndChildNeverSealUnderTheSameNonce) {
  constexpr int kBoxes = 500;
  const std::string plain = "same plaintext", key = pattern(32, 5, 2);
  ks::CipherSession session;
  const auto nonce_of_a_box = [&]() {
    unsigned char box[ks::Aes256GcmSealSize(14)];
    const int n =
        session.Aes256GcmSeal(bytes_of(plain), length_of(plain), nullptr, 0, bytes_of(key), box);
    return n == 42 ? std::string(reinterpret_cast<const char*>(box), 12) : std::string();
  };
  ASSERT_EQ(12u, nonce_of_a_box().size());  // the session now holds nonces

  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    close(pipe_fds[0]);
    std::string nonces;
    for (int i = 0; i < kBoxes; ++i) nonces += nonce_of_a_box();
    const bool sent = write(pipe_fds[1], nonces.data(), nonces.size()) ==
                      static_cast<ssize_t>(nonces.size());
    _exit(sent && nonces.size() == 12u * kBoxes ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::set<std::string> seen;
  for (int i = 0; i < kBoxes; ++i) EXPECT_TRUE(seen.insert(nonce_of_a_box()).second);
  std::string theirs(12u * kBoxes + 1, '\0');
  std::size_t got = 0;
  for (ssize_t r; (r = read(pipe_fds[0], &theirs[got], theirs.size() - got)) > 0;)
    got += static_cast<std::size_t>(r);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not seal";
  ASSERT_EQ(12u * kBoxes, got);
  int shared = 0;
  for (std::size_t at = 0; at < got; at += 12)
    if (!seen.insert(theirs.substr(at, 12)).second) ++shared;
  EXPECT_EQ(0, shared) << "nonces sealed under by both parent and child";
}

}  // namespace

namespace {

// A session compares the box key of a call with the one its context holds: keys that share
// all but one byte, wherever it lies, are other keys, in each direction, whichever came first.
TEST(CipherSession, BoxKeysDifferingInOneByteAreOtherKeys) {
  const std::string plain = "box under one of two close keys", first = pattern(32, 29, 3);
  const auto seal_under = [&](ks::CipherSession& s, const std::string& key) {
    std::string box(ks::Aes256GcmSealSize(length_of(plain)), '\0');
    const int n = s.Aes256GcmSeal(bytes_of(plain), length_of(plain), nullptr, 0, bytes_of(key),
                                  reinterpret_cast<unsigned char*>(&box[0]));
    return n == length_of(box) ? box : std::string();
  };
  const auto opens_under = [&](ks::CipherSession* s, const std::string& box,
                               const std::string& key) {
    Bytes out(plain.size());
    const int n =
        s ? s->Aes256GcmOpen(bytes_of(box), length_of(box), nullptr, 0, bytes_of(key), out.data())
          : ks::Aes256GcmOpen(bytes_of(box), length_of(box), nullptr, 0, bytes_of(key), out.data());
    return n == length_of(plain) && std::string(out.begin(), out.end()) == plain;
  };
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{15},
                         std::size_t{16}, std::size_t{24}, std::size_t{31}}) {
    SCOPED_TRACE("keys differing in byte " + std::to_string(at));
    std::string second = first;
    second[at] = static_cast<char>(second[at] ^ 0x01);
    ks::CipherSession session;
    const std::string box_first = seal_under(session, first);
    const std::string box_second = seal_under(session, second);
    ASSERT_FALSE(box_first.empty() || box_second.empty());
    EXPECT_TRUE(opens_under(nullptr, box_second, second)) << "sealed under the held key";
    EXPECT_FALSE(opens_under(nullptr, box_second, first));
    EXPECT_TRUE(opens_under(&session, box_first, first));
    EXPECT_TRUE(opens_under(&session, box_second, second)) << "opened under the held key";
    EXPECT_FALSE(opens_under(&session, box_second, first));
    EXPECT_TRUE(opens_under(&session, box_first, first));
  }
}

// The bytes of the wipe-on-fork mappings of the process, which only a session's nonce page
// uses, as /proc/self/smaps lists them (VmFlags "wf"); -1 when the kernel does not list them.
long wipe_on_fork_bytes() {
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return -1;
  long total = 0, size_kib = 0;
  bool flags_seen = false;
  char line[512];
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "Size: %ld kB", &kib) == 1) size_kib = kib;
    if (std::strncmp(line, "VmFlags:", 8) != 0) continue;
    flags_seen = true;
    std::istringstream flags(line + 8);
    for (std::string flag; flags >> flag;)
      if (flag == "wf") total += size_kib * 1024;
  }
  std::fclose(smaps);
  return flags_seen ? total : -1;
}

// Each session maps a page for its nonces and must unmap it when it ends, by destruction,
// Clear() or a move-assignment over it: 1,000 sessions leave the process with the mappings it
// had. LeakSanitizer does not see mappings.
TEST(CipherSession, EndedSessionsLeaveNoNoncePageMapped) {
  const std::string key = pattern(32, 5, 9);
  const auto seal_one = [&](ks::CipherSession& s) {
    unsigned char box[ks::Aes256GcmSealSize(1)];
    return s.Aes256GcmSeal(bytes_of(key), 1, nullptr, 0, bytes_of(key), box) == 29;
  };
  const long before = wipe_on_fork_bytes();
  if (before < 0) GTEST_SKIP() << "no VmFlags in /proc/self/smaps";
  {
    ks::CipherSession probe;
    ASSERT_TRUE(seal_one(probe));
    if (wipe_on_fork_bytes() == before)
      GTEST_SKIP() << "the session keeps no page (no MADV_WIPEONFORK here)";
  }
  EXPECT_EQ(before, wipe_on_fork_bytes()) << "a destroyed session left its page";
  for (int i = 0; i < 1000; ++i) {
    ks::CipherSession session;
    ASSERT_TRUE(seal_one(session));
    if (i % 3 == 1) session.Clear();
    if (i % 3 == 2) session = ks::CipherSession();
  }
  EXPECT_EQ(before, wipe_on_fork_bytes()) << "pages of ended sessions are still mapped";
}

}  // namespace
