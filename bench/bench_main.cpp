// SPDX-License-Identifier: Apache-2.0
// Every function of the library timed beside its OpenSSL floor and the peer libraries, in one
// run. Each function has one table of implementations (name and function); each output is
// checked equal to the library's before it is timed, and a row whose output differs is
// reported as an error, not timed.
//   korvel_bench [benchmark flags]            each function at the sizes of the report, one
//                                             thread; heap allocations per call are counted in
//                                             a separate pass of a few calls ("allocs", of
//                                             which "news" through operator new)
//   korvel_bench --threads [benchmark flags]  each function at 16 B (RandCode(8), the token
//                                             and its reader at their size) on 1, 2, 4, ...
//                                             threads up to the cores: calls per second of
//                                             the whole process (items_per_second, over real
//                                             time)
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_count.h"
#include "common.h"
#include "floor.h"
#include "floor_agreement.h"
#include "inputs.h"
#include "peers.h"

namespace ks = KorvelSecurity;
namespace fl = openssl_floor;
using bench::Buffer;
using bench::bytes_of;
using bench::capture;
using bench::kIv256;
using bench::kKey256;
using bench::kMacKey;
using bench::kQrCode;
using bench::kQrKeyText;
using bench::kTextKey;
using bench::pseudo_random_bytes;
using bench::text_of;
using bench::Written;

namespace {

const int kSizes[] = {16, 256, 4096, 1 << 20};
const int kCodeLengths[] = {8, 32, 1024};
const int kThreadSize = 16;
const int kThreadCodeLength = 8;
const char kDiffers[] = "output differs from the library's";

// ---- The run's shape ----

// Empty for the single-thread run; the thread counts of the thread run.
std::vector<int> g_thread_counts;

bool thread_run() { return !g_thread_counts.empty(); }

std::vector<int> sizes() {
  if (thread_run()) return {kThreadSize};
  return std::vector<int>(std::begin(kSizes), std::end(kSizes));
}

std::vector<int> code_lengths() {
  if (thread_run()) return {kThreadCodeLength};
  return std::vector<int>(std::begin(kCodeLengths), std::end(kCodeLengths));
}

// 1, 2, 4, ... below the cores, and the cores.
std::vector<int> thread_counts() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int n = 1; n < cores; n *= 2) counts.push_back(n);
  counts.push_back(cores);
  return counts;
}

// ---- Registration ----

// One implementation of a function: its name in the report and the function itself, with
// the library's signature (or the peers' by-reference form of it).
template <class Fn>
struct Impl {
  const char* name;
  Fn fn;
};

// Variants of the floor that show one cost of the library's interface, timed on one thread.
bool single_thread_only(const std::string& impl) {
  return impl == "floor-by-ref" || impl == "floor-two-draws";
}

// The session rows with two keys in turn make two calls per timed iteration, the first under
// a second key, so that every call meets a context keyed with the other key; their rates and
// times count calls, not iterations.
int calls_per_iteration(const std::string& impl) { return impl == "session-two-keys" ? 2 : 1; }

// One call of an implementation on the inputs of its row, writing (if at all) into the
// calling thread's own output buffer.
using Call = std::function<void(unsigned char* out)>;

struct Row {
  std::string fn;
  std::string impl;
  int size;
  std::int64_t bytes;  // processed per call, for the single-thread throughput
  bool same;           // the output check's verdict
  std::size_t room;    // of the output buffer
  Call call;
};

// The single-thread benchmark: a first call outside every count (OpenSSL's one-time set-up),
// the allocation count over a few calls, then the timed loop.
void time_one_thread(benchmark::State& st, const Row& row) {
  Buffer out(row.room + 1);
  row.call(out.data());
  const int kCalls = 8;
  bench::AllocCounts a = bench::current_alloc_counts();
  for (int i = 0; i < kCalls; ++i) row.call(out.data());
  bench::AllocCounts b = bench::current_alloc_counts();
  for (auto _ : st) row.call(out.data());
  const int calls = calls_per_iteration(row.impl);
  st.counters["allocs"] = static_cast<double>(b.heap - a.heap) / kCalls / calls;
  st.counters["news"] = static_cast<double>(b.news - a.news) / kCalls / calls;
  st.counters["calls"] = calls;
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * row.bytes * calls);
}

// The thread benchmark: every thread its own output buffer and first call; the calls of all
// threads over the wall time are the process's calls per second.
void time_threads(benchmark::State& st, const Row& row) {
  Buffer out(row.room + 1);
  row.call(out.data());
  for (auto _ : st) row.call(out.data());
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * calls_per_iteration(row.impl));
}

void add(Row row) {
  if (thread_run() && single_thread_only(row.impl)) return;
  const std::string name = row.fn + "/" + row.impl + "/" + std::to_string(row.size);
  auto shared = std::make_shared<const Row>(std::move(row));
  auto* bm = benchmark::RegisterBenchmark(name.c_str(), [shared](benchmark::State& st) {
    if (!shared->same) {
      st.SkipWithError(kDiffers);
      return;
    }
    if (thread_run())
      time_threads(st, *shared);
    else
      time_one_thread(st, *shared);
  });
  if (thread_run()) {
    bm->UseRealTime();
    for (int n : g_thread_counts) bm->Threads(n);
    return;
  }
  // The fastest repetition, beside the median: on a busy machine noise only adds time.
  bm->ComputeStatistics("min", [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
  });
}

// Registers every implementation of a table: check(fn) is its output check, run(fn, out) one
// timed call.
template <class Fn, class Check, class Run>
void add_table(const char* fn, int size, std::int64_t bytes, std::size_t room,
               const std::vector<Impl<Fn>>& impls, Check check, Run run) {
  for (const Impl<Fn>& impl : impls) {
    const Fn f = impl.fn;
    add({fn, impl.name, size, bytes, check(impl), room,
         [run, f](unsigned char* out) { run(f, out); }});
  }
}

// ---- Functions returning their result as a string ----

// Library first: its result is the one the others must give.
template <class Fn, class Invoke>
void add_string_results(const char* fn, int size, const std::vector<Impl<Fn>>& impls,
                        Invoke invoke) {
  const std::string want = invoke(impls.front().fn);
  add_table(
      fn, size, size, 0, impls,
      [&](const Impl<Fn>& impl) { return !want.empty() && invoke(impl.fn) == want; },
      [invoke](Fn f, unsigned char*) { benchmark::DoNotOptimize(invoke(f)); });
}

using BytesToText = std::string (*)(const unsigned char*, int);

void add_bytes_to_text(const char* fn, std::uint32_t seed,
                       const std::vector<Impl<BytesToText>>& impls) {
  for (int n : sizes()) {
    auto in =
        std::make_shared<const Buffer>(pseudo_random_bytes(static_cast<std::size_t>(n), seed));
    add_string_results(fn, n, impls, [in, n](BytesToText f) { return f(in->data(), n); });
  }
}

using KeyedBytesToText = std::string (*)(const unsigned char*, int, const unsigned char*);

void add_aes_encrypt(const std::vector<Impl<KeyedBytesToText>>& impls) {
  for (int n : sizes()) {
    auto in = std::make_shared<const Buffer>(pseudo_random_bytes(static_cast<std::size_t>(n), 3));
    add_string_results("AesEncrypt", n, impls,
                       [in, n](KeyedBytesToText f) { return f(in->data(), n, kTextKey); });
  }
}

// The string functions are called as a caller holding the input in a std::string calls them:
// the library's and the floor's by-value parameters copy it, the peers take a reference.
using StringToText = std::string (*)(const std::string&);
using StringsToText = std::string (*)(const std::string&, const std::string&);

template <std::string (*F)(std::string)>
std::string copying(const std::string& s) {
  return F(s);
}

template <std::string (*F)(std::string, std::string)>
std::string copying(const std::string& a, const std::string& b) {
  return F(a, b);
}

void add_sha256(const std::vector<Impl<StringToText>>& impls) {
  for (int n : sizes()) {
    auto in = std::make_shared<const std::string>(
        text_of(pseudo_random_bytes(static_cast<std::size_t>(n), 8)));
    add_string_results("Sha256Encrypt", n, impls, [in](StringToText f) { return f(*in); });
  }
}

void add_hmac(const std::vector<Impl<StringsToText>>& impls) {
  for (int n : sizes()) {
    auto in = std::make_shared<const std::string>(
        text_of(pseudo_random_bytes(static_cast<std::size_t>(n), 9)));
    add_string_results("HmacSHA256Encrypt", n, impls,
                       [in](StringsToText f) { return f(*in, kMacKey); });
  }
}

// ---- Functions writing into the caller's buffer ----

// Library first: valid(want) checks its result; implementations named in `exact` must also
// leave the rest of the buffer as the library does, the others only give the same result (of
// length result_len(want)).
template <class Fn, class Invoke, class ResultLen, class Valid>
void add_buffer_results(const char* fn, int size, std::size_t room,
                        const std::vector<Impl<Fn>>& impls, const std::vector<std::string>& exact,
                        Invoke invoke, ResultLen result_len, Valid valid) {
  auto captured = [&](Fn f) {
    return capture(room, [&](Written& w) { invoke(f, w.buf.data(), w); });
  };
  const Written want = captured(impls.front().fn);
  const bool want_ok = valid(want) && result_len(want) >= 0;
  add_table(
      fn, size, size, room, impls,
      [&](const Impl<Fn>& impl) {
        const Written got = captured(impl.fn);
        const bool strict = std::find(exact.begin(), exact.end(), impl.name) != exact.end();
        return want_ok && (strict ? got == want : got.same_result(want, result_len(want)));
      },
      [invoke](Fn f, unsigned char* out) {
        Written w;
        invoke(f, out, w);
        benchmark::DoNotOptimize(w.ret);
        benchmark::DoNotOptimize(w.len);
      });
}

using TextToBytes = int (*)(const unsigned char*, int, unsigned char*, int*);
using KeyedTextToBytes = int (*)(const unsigned char*, int, const unsigned char*, unsigned char*,
                                 int*);

// A decoder of text into the caller's buffer (Base64Decode, AesDecrypt), timed on the text
// that encode makes of the data; invoke(f, text, out, w) is one call.
template <class Fn, class Invoke>
void add_text_decoder(const char* fn, std::uint32_t seed, std::string (*encode)(const Buffer&),
                      const std::vector<Impl<Fn>>& impls, const std::vector<std::string>& exact,
                      Invoke invoke) {
  for (int n : sizes()) {
    auto data =
        std::make_shared<const Buffer>(pseudo_random_bytes(static_cast<std::size_t>(n), seed));
    auto text = std::make_shared<const std::string>(encode(*data));
    // The larger of the two decoders' rooms, so one harness serves both.
    const std::size_t room = ks::AesDecryptSize(static_cast<int>(text->size()));
    add_buffer_results(
        fn, n, room, impls, exact,
        [text, invoke](Fn f, unsigned char* out, Written& w) { invoke(f, *text, out, w); },
        [](const Written& w) { return w.len; },
        [data, n](const Written& w) {
          return w.ret == 0 && w.len == n &&
                 std::memcmp(w.buf.data(), data->data(), data->size()) == 0;
        });
  }
}

std::string base64_of(const Buffer& b) {
  return ks::Base64Encode(b.data(), static_cast<int>(b.size()));
}
std::string aes_text_of(const Buffer& b) {
  return ks::AesEncrypt(b.data(), static_cast<int>(b.size()), kTextKey);
}

void add_base64_decode(const std::vector<Impl<TextToBytes>>& impls) {
  add_text_decoder("Base64Decode", 2, base64_of, impls, {"library", "floor"},
                   [](TextToBytes f, const std::string& t, unsigned char* out, Written& w) {
                     w.ret = f(bytes_of(t), static_cast<int>(t.size()), out, &w.len);
                   });
}

// The floor decrypts in place in the caller's buffer, leaving ciphertext, not the library's
// scratch pattern, beyond the plaintext: it is held to the result only.
void add_aes_decrypt(const std::vector<Impl<KeyedTextToBytes>>& impls) {
  add_text_decoder("AesDecrypt", 4, aes_text_of, impls, {"library", "session", "session-two-keys"},
                   [](KeyedTextToBytes f, const std::string& t, unsigned char* out, Written& w) {
                     w.ret = f(bytes_of(t), static_cast<int>(t.size()), kTextKey, out, &w.len);
                   });
}

using BufferCipher = int (*)(const unsigned char*, int, const unsigned char*, const unsigned char*,
                             unsigned char*);

void add_buffer_cipher(const char* fn, bool encrypt, const std::vector<Impl<BufferCipher>>& impls) {
  for (int n : sizes()) {
    const Buffer data = pseudo_random_bytes(static_cast<std::size_t>(n), encrypt ? 5 : 6);
    auto in = std::make_shared<Buffer>(data);
    if (!encrypt) {
      in->resize(ks::Aes256EncryptSize(n));
      const int ct_len =
          ks::Aes256Encrypt(data.data(), n, kKey256.data(), kIv256.data(), in->data());
      in->resize(ct_len > 0 ? static_cast<std::size_t>(ct_len) : 0);
    }
    const int in_len = static_cast<int>(in->size());
    const std::size_t room =
        encrypt ? ks::Aes256EncryptSize(in_len) : ks::AES256DecryptSize(in_len);
    const int result_len = encrypt ? static_cast<int>(room) : n;
    add_buffer_results(
        fn, n, room, impls,
        {"library", "session", "session-two-keys", "floor", "floor-mark", "floor-kept",
         "floor-kept-mark"},
        [in, in_len](BufferCipher f, unsigned char* out, Written& w) {
          w.ret = f(in->data(), in_len, kKey256.data(), kIv256.data(), out);
        },
        [result_len](const Written&) { return result_len; },
        [&](const Written& w) {
          return w.ret == result_len &&
                 (encrypt || std::memcmp(w.buf.data(), data.data(), data.size()) == 0);
        });
  }
}

// ---- Random codes and the QR-code token ----

bool is_code(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c == '\0' || std::strchr(bench::kAlphabet, c) == nullptr) return false;
  return true;
}

// Random results cannot be compared with the library's: each is checked for its form
// (length, alphabet) and for not repeating.
using CodeOf = std::string (*)(int);

void add_rand_code(const std::vector<Impl<CodeOf>>& impls) {
  for (int n : code_lengths()) {
    add_table(
        "RandCode", n, n, 0, impls,
        [n](const Impl<CodeOf>& impl) {
          const std::string a = impl.fn(n);
          const std::string b = impl.fn(n);
          return is_code(a, static_cast<std::size_t>(n)) && is_code(b, a.size()) && a != b;
        },
        [n](CodeOf f, unsigned char*) { benchmark::DoNotOptimize(f(n)); });
  }
}

// A token is checked by opening it with the library's reader.
bool opens_to_code(const std::string& token, const std::string& salt) {
  return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos &&
         ks::QRCodeDecrypt(kQrKeyText, salt, token) == kQrCode;
}

using TokenOf = std::string (*)(std::string, std::string, std::string&);

void add_qr_code(const std::vector<Impl<TokenOf>>& impls) {
  add_table(
      "QRCodeEncrypt", 8, 8, 0, impls,
      [](const Impl<TokenOf>& impl) {
        std::string salt1, salt2;
        const std::string t1 = impl.fn(kQrKeyText, kQrCode, salt1);
        const std::string t2 = impl.fn(kQrKeyText, kQrCode, salt2);
        return opens_to_code(t1, salt1) && opens_to_code(t2, salt2) && t1 != t2 && salt1 != salt2;
      },
      [](TokenOf f, unsigned char*) {
        std::string salt;
        benchmark::DoNotOptimize(f(kQrKeyText, kQrCode, salt));
        benchmark::DoNotOptimize(salt);
      });
}

// The reader is timed on a token the library sealed.
using CodeOfToken = std::string (*)(std::string, std::string, std::string);

void add_qr_decrypt(const std::vector<Impl<CodeOfToken>>& impls) {
  auto salt = std::make_shared<std::string>();
  auto token = std::make_shared<const std::string>(ks::QRCodeEncrypt(kQrKeyText, kQrCode, *salt));
  add_string_results("QRCodeDecrypt", 8, impls,
                     [salt, token](CodeOfToken f) { return f(kQrKeyText, *salt, *token); });
}

// ---- The library's sessions ----

// The session rows: each thread calls through its own CipherSession, as a server keeps one
// per worker thread, for all six functions.
ks::CipherSession& thread_session() {
  thread_local ks::CipherSession session;
  return session;
}

std::string session_aes_encrypt(const unsigned char* data, int len, const unsigned char* key) {
  return thread_session().AesEncrypt(data, len, key);
}
int session_aes_decrypt(const unsigned char* data, int len, const unsigned char* key,
                        unsigned char* out, int* out_len) {
  return thread_session().AesDecrypt(data, len, key, out, out_len);
}
int session_aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,
                           const unsigned char* iv, unsigned char* out) {
  return thread_session().Aes256Encrypt(data, len, key, iv, out);
}
int session_aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,
                           const unsigned char* iv, unsigned char* out) {
  return thread_session().AES256Decrypt(data, len, key, iv, out);
}
std::string session_qr_encrypt(std::string key_text, std::string code, std::string& salt) {
  return thread_session().QRCodeEncrypt(std::move(key_text), std::move(code), salt);
}
std::string session_qr_decrypt(std::string key_text, std::string salt, std::string token) {
  return thread_session().QRCodeDecrypt(std::move(key_text), std::move(salt), std::move(token));
}

// Two keys in turn on the thread's session: a call under a second key first, on the row's
// input (a decryption under it fails the padding check, after the same work), then the row's
// call.
const unsigned char kOtherTextKey[] = "other-text-key!!";
const Buffer kOtherKey256 = pseudo_random_bytes(32, 903);

unsigned char* scratch(std::size_t n) {
  thread_local Buffer buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

std::string two_keys_aes_encrypt(const unsigned char* data, int len, const unsigned char* key) {
  benchmark::DoNotOptimize(thread_session().AesEncrypt(data, len, kOtherTextKey));
  return thread_session().AesEncrypt(data, len, key);
}
int two_keys_aes_decrypt(const unsigned char* data, int len, const unsigned char* key,
                         unsigned char* out, int* out_len) {
  int other_len = 0;
  benchmark::DoNotOptimize(thread_session().AesDecrypt(
      data, len, kOtherTextKey, scratch(ks::AesDecryptSize(len)), &other_len));
  return thread_session().AesDecrypt(data, len, key, out, out_len);
}
int two_keys_aes256_encrypt(const unsigned char* data, int len, const unsigned char* key,
                            const unsigned char* iv, unsigned char* out) {
  benchmark::DoNotOptimize(thread_session().Aes256Encrypt(data, len, kOtherKey256.data(), iv,
                                                          scratch(ks::Aes256EncryptSize(len))));
  return thread_session().Aes256Encrypt(data, len, key, iv, out);
}
int two_keys_aes256_decrypt(const unsigned char* data, int len, const unsigned char* key,
                            const unsigned char* iv, unsigned char* out) {
  benchmark::DoNotOptimize(thread_session().AES256Decrypt(data, len, kOtherKey256.data(), iv,
                                                          scratch(ks::AES256DecryptSize(len))));
  return thread_session().AES256Decrypt(data, len, key, iv, out);
}

// ---- The tables ----

void add_all() {
  add_bytes_to_text("Base64Encode", 1,
                    {{"library", ks::Base64Encode},
                     {"floor", fl::base64_encode},
                     {"botan", botan_peer::base64_encode},
                     {"cryptopp", cryptopp_peer::base64_encode},
                     {"libsodium", sodium_peer::base64_encode}});
  add_base64_decode({{"library", ks::Base64Decode},
                     {"floor", fl::base64_decode},
                     {"botan", botan_peer::base64_decode},
                     {"cryptopp", cryptopp_peer::base64_decode},
                     {"libsodium", sodium_peer::base64_decode}});
  // Each cipher also in the per-thread shape: the library's session, the floor and the peers
  // each keeping their cipher objects per thread ("-kept"). The floor is OpenSSL's bare
  // sequence; "-mark" is the same with the library's error mark around it.
  add_aes_encrypt({{"library", ks::AesEncrypt},
                   {"session", session_aes_encrypt},
                   {"session-two-keys", two_keys_aes_encrypt},
                   {"floor", fl::Fresh::aes_encrypt},
                   {"floor-mark", fl::FreshMarked::aes_encrypt},
                   {"floor-kept", fl::Kept::aes_encrypt},
                   {"floor-kept-mark", fl::KeptMarked::aes_encrypt},
                   {"botan", botan_peer::aes_encrypt},
                   {"botan-kept", botan_peer::kept::aes_encrypt},
                   {"cryptopp", cryptopp_peer::aes_encrypt},
                   {"cryptopp-kept", cryptopp_peer::kept::aes_encrypt},
                   {"cryptopp-resync", cryptopp_peer::resync::aes_encrypt}});
  add_aes_decrypt({{"library", ks::AesDecrypt},
                   {"session", session_aes_decrypt},
                   {"session-two-keys", two_keys_aes_decrypt},
                   {"floor", fl::Fresh::aes_decrypt},
                   {"floor-mark", fl::FreshMarked::aes_decrypt},
                   {"floor-kept", fl::Kept::aes_decrypt},
                   {"floor-kept-mark", fl::KeptMarked::aes_decrypt},
                   {"botan", botan_peer::aes_decrypt},
                   {"botan-kept", botan_peer::kept::aes_decrypt},
                   {"cryptopp", cryptopp_peer::aes_decrypt},
                   {"cryptopp-kept", cryptopp_peer::kept::aes_decrypt},
                   {"cryptopp-resync", cryptopp_peer::resync::aes_decrypt}});
  add_buffer_cipher("Aes256Encrypt", true,
                    {{"library", ks::Aes256Encrypt},
                     {"session", session_aes256_encrypt},
                     {"session-two-keys", two_keys_aes256_encrypt},
                     {"floor", fl::Fresh::aes256_encrypt},
                     {"floor-mark", fl::FreshMarked::aes256_encrypt},
                     {"floor-kept", fl::Kept::aes256_encrypt},
                     {"floor-kept-mark", fl::KeptMarked::aes256_encrypt},
                     {"botan", botan_peer::aes256_encrypt},
                     {"botan-kept", botan_peer::kept::aes256_encrypt},
                     {"cryptopp", cryptopp_peer::aes256_encrypt},
                     {"cryptopp-kept", cryptopp_peer::kept::aes256_encrypt},
                     {"cryptopp-resync", cryptopp_peer::resync::aes256_encrypt}});
  add_buffer_cipher("AES256Decrypt", false,
                    {{"library", ks::AES256Decrypt},
                     {"session", session_aes256_decrypt},
                     {"session-two-keys", two_keys_aes256_decrypt},
                     {"floor", fl::Fresh::aes256_decrypt},
                     {"floor-mark", fl::FreshMarked::aes256_decrypt},
                     {"floor-kept", fl::Kept::aes256_decrypt},
                     {"floor-kept-mark", fl::KeptMarked::aes256_decrypt},
                     {"botan", botan_peer::aes256_decrypt},
                     {"botan-kept", botan_peer::kept::aes256_decrypt},
                     {"cryptopp", cryptopp_peer::aes256_decrypt},
                     {"cryptopp-kept", cryptopp_peer::kept::aes256_decrypt},
                     {"cryptopp-resync", cryptopp_peer::resync::aes256_decrypt}});
  add_bytes_to_text("Md5Digest", 7,
                    {{"library", ks::Md5Digest},
                     {"floor", fl::md5_digest},
                     {"botan", botan_peer::md5_digest},
                     {"cryptopp", cryptopp_peer::md5_digest}});
  add_bytes_to_text("Sha1Digest", 7,
                    {{"library", ks::Sha1Digest},
                     {"floor", fl::sha1_digest},
                     {"botan", botan_peer::sha1_digest},
                     {"cryptopp", cryptopp_peer::sha1_digest}});
  add_sha256({{"library", copying<ks::Sha256Encrypt>},
              {"floor", copying<fl::sha256_encrypt>},
              {"floor-by-ref", fl::sha256_of},
              {"botan", botan_peer::sha256_encrypt},
              {"cryptopp", cryptopp_peer::sha256_encrypt}});
  add_hmac({{"library", copying<ks::HmacSHA256Encrypt>},
            {"floor", copying<fl::hmac_sha256_encrypt>},
            {"floor-by-ref", fl::hmac_sha256_of},
            {"botan", botan_peer::hmac_sha256_encrypt},
            {"cryptopp", cryptopp_peer::hmac_sha256_encrypt}});
  add_rand_code({{"library", ks::RandCode},
                 {"floor", fl::rand_code},
                 {"botan", botan_peer::rand_code},
                 {"cryptopp", cryptopp_peer::rand_code},
                 {"libsodium", sodium_peer::rand_code}});
  add_qr_code({{"library", ks::QRCodeEncrypt},
               {"session", session_qr_encrypt},
               {"floor", fl::Fresh::qr_code_encrypt},
               {"floor-mark", fl::FreshMarked::qr_code_encrypt},
               {"floor-kept", fl::Kept::qr_code_encrypt},
               {"floor-kept-mark", fl::KeptMarked::qr_code_encrypt},
               {"floor-two-draws", fl::qr_code_encrypt_two_draws}});
  add_qr_decrypt({{"library", ks::QRCodeDecrypt},
                  {"session", session_qr_decrypt},
                  {"floor", fl::Fresh::qr_code_decrypt},
                  {"floor-mark", fl::FreshMarked::qr_code_decrypt},
                  {"floor-kept", fl::Kept::qr_code_decrypt},
                  {"floor-kept-mark", fl::KeptMarked::qr_code_decrypt}});
}

}  // namespace

int main(int argc, char** argv) {
  // --threads is ours: taken out before the benchmark library reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0)
      g_thread_counts = thread_counts();
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sodium_peer::init()) return 1;
  benchmark::AddCustomContext("openssl", OpenSSL_version(OPENSSL_VERSION));
  benchmark::AddCustomContext("run", thread_run() ? "threads" : "single thread");
  bench::check_floor_agreement();
  add_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
