// Every function of the library timed beside its OpenSSL floor and the peer libraries, in one
// run, at the sizes of the report. Each output is checked equal to the library's before it is
// timed; a row whose output differs is reported as an error, not timed. Heap allocations per
// call are counted in a separate pass of a few calls and shown as the counters "allocs" (all
// heap allocations) and "news" (of which through operator new).
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "floor.h"
#include "peers.h"

namespace ks = KorvelSecurity;
namespace fl = openssl_floor;

namespace {

const int kSizes[] = {16, 256, 4096, 1 << 20};
const int kCodeLengths[] = {8, 32, 1024};
const unsigned char kFixedIv[16] = {'7', 'F', '3', 'A', '9', 'C', '0', '4',
                                    'E', '1', 'B', '6', '5', 'D', '2', '8'};
// A key text of exactly 16 characters is its own AES-128 key, so the peers get it as is.
const unsigned char kTextKey[] = "k0rvel-text-key!";
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kDiffers[] = "output differs from the library's";

using Buffer = std::vector<unsigned char>;

Buffer Bytes(std::size_t n, std::uint32_t seed) {
  Buffer b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<unsigned char>(x >> 24);
  }
  return b;
}

std::string Text(const Buffer& b) { return std::string(b.begin(), b.end()); }
const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

const Buffer kKey256 = Bytes(32, 901);
const Buffer kIv256 = Bytes(16, 902);
const std::string kMacKey = "korvel-mac-key16";
const std::string kQrKeyText = "korvel qr-code key text";
const std::string kQrCode = "AB12cd34";

// What a call with an output buffer leaves: its result, its length and the whole buffer,
// which starts filled with 0xA5, so that bytes written beyond the result count too.
struct Written {
  int ret = 0;
  int len = 0;
  Buffer buf;
  bool operator==(const Written& o) const { return ret == o.ret && len == o.len && buf == o.buf; }
  // For peers, which need not write the same bytes outside the result.
  bool SameResult(const Written& o, int n) const {
    return ret == o.ret && len == o.len && n >= 0 &&
           std::memcmp(buf.data(), o.buf.data(), static_cast<std::size_t>(n)) == 0;
  }
};

template <class Call>
Written Capture(std::size_t room, Call call) {
  Written w;
  w.buf.assign(room, 0xA5);
  call(w);
  return w;
}

// One benchmark: the check's verdict, a first call outside every count (OpenSSL's one-time
// set-up), the allocation count over a few calls, then the timed loop.
template <class Run>
void Add(const std::string& fn, const std::string& impl, int size, std::int64_t bytes, bool same,
         Run run) {
  std::string name = fn + "/" + impl + "/" + std::to_string(size);
  auto* bm = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
    if (!same) {
      st.SkipWithError(kDiffers);
      return;
    }
    run();
    const int kCalls = 8;
    bench::AllocCounts a = bench::CurrentAllocCounts();
    for (int i = 0; i < kCalls; ++i) run();
    bench::AllocCounts b = bench::CurrentAllocCounts();
    for (auto _ : st) run();
    st.counters["allocs"] = static_cast<double>(b.heap - a.heap) / kCalls;
    st.counters["news"] = static_cast<double>(b.news - a.news) / kCalls;
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * bytes);
  });
  // The fastest repetition, beside the median: on a busy machine noise only adds time.
  bm->ComputeStatistics("min", [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
  });
}

// A decoder of text into the caller's buffer (Base64Decode, AesDecrypt), called once on the
// text to capture what it leaves.
template <class F>
Written CaptureText(const std::string& text, std::size_t room, F f) {
  const int tlen = static_cast<int>(text.size());
  return Capture(room, [&](Written& w) { w.ret = f(U(text), tlen, w.buf.data(), &w.len); });
}

// One implementation of such a decoder: checked against the library's capture, then timed on
// the same text. Peers (exact = false) need only agree on the result bytes.
template <class F>
void AddTextDecoder(const char* fn, const char* impl, int n, std::shared_ptr<std::string> text,
                    std::size_t room, const Written& want, bool wantOk, bool exact, F f) {
  const Written got = CaptureText(*text, room, f);
  const bool same = wantOk && (exact ? got == want : got.SameResult(want, n));
  const int tlen = static_cast<int>(text->size());
  auto out = std::make_shared<Buffer>(room);
  Add(fn, impl, n, n, same, [text, tlen, out, f] {
    int len = 0;
    benchmark::DoNotOptimize(f(U(*text), tlen, out->data(), &len));
    benchmark::DoNotOptimize(len);
  });
}

// ---- Base64 ----

void AddBase64Encode() {
  for (int n : kSizes) {
    auto in = std::make_shared<Buffer>(Bytes(static_cast<std::size_t>(n), 1));
    std::string want = ks::Base64Encode(in->data(), n);
    auto add = [&](const char* impl, auto f) {
      Add("Base64Encode", impl, n, n, f(in->data(), n) == want,
          [in, n, f] { benchmark::DoNotOptimize(f(in->data(), n)); });
    };
    add("library", [](const unsigned char* p, int k) { return ks::Base64Encode(p, k); });
    add("floor", [](const unsigned char* p, int k) { return fl::Base64Encode(p, k); });
    add("botan", [](const unsigned char* p, int k) { return botan_peer::Base64Encode(p, k); });
    add("cryptopp",
        [](const unsigned char* p, int k) { return cryptopp_peer::Base64Encode(p, k); });
    add("libsodium", [](const unsigned char* p, int k) { return sodium_peer::Base64Encode(p, k); });
  }
}

void AddBase64Decode() {
  for (int n : kSizes) {
    Buffer data = Bytes(static_cast<std::size_t>(n), 2);
    auto text = std::make_shared<std::string>(ks::Base64Encode(data.data(), n));
    std::size_t room = 3 * (text->size() / 4);
    auto lib = [](const unsigned char* p, int k, unsigned char* o, int* l) {
      return ks::Base64Decode(p, k, o, l);
    };
    Written want = CaptureText(*text, room, lib);
    bool wantOk = want.len == n && std::memcmp(want.buf.data(), data.data(), data.size()) == 0;
    auto add = [&](const char* impl, auto f, bool exact) {
      AddTextDecoder("Base64Decode", impl, n, text, room, want, wantOk, exact, f);
    };
    add("library", lib, true);
    add(
        "floor",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return fl::Base64Decode(p, k, o, l);
        },
        true);
    add(
        "botan",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return botan_peer::Base64Decode(p, k, o, l);
        },
        false);
    add(
        "cryptopp",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return cryptopp_peer::Base64Decode(p, k, o, l);
        },
        false);
    add(
        "libsodium",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return sodium_peer::Base64Decode(p, k, o, l);
        },
        false);
  }
}

// ---- AES-128 text cipher ----

void AddAesEncrypt() {
  for (int n : kSizes) {
    auto in = std::make_shared<Buffer>(Bytes(static_cast<std::size_t>(n), 3));
    std::string want = ks::AesEncrypt(in->data(), n, kTextKey);
    auto add = [&](const char* impl, auto f) {
      Add("AesEncrypt", impl, n, n, !want.empty() && f(in->data(), n) == want,
          [in, n, f] { benchmark::DoNotOptimize(f(in->data(), n)); });
    };
    add("library", [](const unsigned char* p, int k) { return ks::AesEncrypt(p, k, kTextKey); });
    add("floor", [](const unsigned char* p, int k) { return fl::AesEncrypt(p, k, kTextKey); });
    add("botan", [](const unsigned char* p, int k) {
      return botan_peer::AesEncrypt(p, k, kTextKey, kFixedIv);
    });
    add("cryptopp", [](const unsigned char* p, int k) {
      return cryptopp_peer::AesEncrypt(p, k, kTextKey, kFixedIv);
    });
  }
}

void AddAesDecrypt() {
  for (int n : kSizes) {
    Buffer data = Bytes(static_cast<std::size_t>(n), 4);
    auto text = std::make_shared<std::string>(ks::AesEncrypt(data.data(), n, kTextKey));
    std::size_t room = 3 * (text->size() / 4) + 16;
    auto lib = [](const unsigned char* p, int k, unsigned char* o, int* l) {
      return ks::AesDecrypt(p, k, kTextKey, o, l);
    };
    Written want = CaptureText(*text, room, lib);
    bool wantOk = want.ret == 0 && want.len == n &&
                  std::memcmp(want.buf.data(), data.data(), data.size()) == 0;
    auto add = [&](const char* impl, auto f, bool exact) {
      AddTextDecoder("AesDecrypt", impl, n, text, room, want, wantOk, exact, f);
    };
    add("library", lib, true);
    add(
        "floor",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return fl::AesDecrypt(p, k, kTextKey, o, l);
        },
        true);
    add(
        "botan",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return botan_peer::AesDecrypt(p, k, kTextKey, kFixedIv, o, l);
        },
        false);
    add(
        "cryptopp",
        [](const unsigned char* p, int k, unsigned char* o, int* l) {
          return cryptopp_peer::AesDecrypt(p, k, kTextKey, kFixedIv, o, l);
        },
        false);
  }
}

// ---- AES-256 buffer cipher ----

template <class Lib, class Floor, class Botan, class Cryptopp>
void AddBufferCipher(const char* fn, bool encrypt, Lib lib, Floor floor, Botan botan,
                     Cryptopp cryptopp) {
  for (int n : kSizes) {
    Buffer data = Bytes(static_cast<std::size_t>(n), encrypt ? 5 : 6);
    auto in = std::make_shared<Buffer>();
    if (encrypt) {
      *in = data;
    } else {
      in->resize(data.size() + 16);
      int ctLen = ks::Aes256Encrypt(data.data(), n, kKey256.data(), kIv256.data(), in->data());
      in->resize(ctLen > 0 ? static_cast<std::size_t>(ctLen) : 0);
    }
    int inLen = static_cast<int>(in->size());
    std::size_t room = encrypt ? (in->size() / 16 + 1) * 16 : in->size() + 16;
    auto runWith = [&](auto f) {
      return Capture(room, [&](Written& w) {
        w.ret = f(in->data(), inLen, kKey256.data(), kIv256.data(), w.buf.data());
      });
    };
    Written want = runWith(lib);
    int resultLen = encrypt ? static_cast<int>((data.size() / 16 + 1) * 16) : n;
    bool wantOk = want.ret == resultLen &&
                  (encrypt || std::memcmp(want.buf.data(), data.data(), data.size()) == 0);
    auto add = [&](const char* impl, auto f, bool exact) {
      Written got = runWith(f);
      bool same = wantOk && (exact ? got == want : got.SameResult(want, resultLen));
      auto out = std::make_shared<Buffer>(room);
      Add(fn, impl, n, n, same, [in, inLen, out, f] {
        benchmark::DoNotOptimize(f(in->data(), inLen, kKey256.data(), kIv256.data(), out->data()));
      });
    };
    add("library", lib, true);
    add("floor", floor, true);
    add("botan", botan, false);
    add("cryptopp", cryptopp, false);
  }
}

// ---- Digests and MAC ----

template <class Lib, class Floor, class Botan, class Cryptopp>
void AddDigest(const char* fn, Lib lib, Floor floor, Botan botan, Cryptopp cryptopp) {
  for (int n : kSizes) {
    auto in = std::make_shared<Buffer>(Bytes(static_cast<std::size_t>(n), 7));
    std::string want = lib(in->data(), n);
    auto add = [&](const char* impl, auto f) {
      Add(fn, impl, n, n, !want.empty() && f(in->data(), n) == want,
          [in, n, f] { benchmark::DoNotOptimize(f(in->data(), n)); });
    };
    add("library", lib);
    add("floor", floor);
    add("botan", botan);
    add("cryptopp", cryptopp);
  }
}

// The string functions are called as a caller holding the input in a std::string calls them:
// the library's and the floor's by-value parameters copy it, the peers take a reference.
void AddSha256() {
  for (int n : kSizes) {
    auto in = std::make_shared<std::string>(Text(Bytes(static_cast<std::size_t>(n), 8)));
    std::string want = ks::Sha256Encrypt(*in);
    auto add = [&](const char* impl, auto f) {
      Add("Sha256Encrypt", impl, n, n, want.size() == 64 && f(*in) == want,
          [in, f] { benchmark::DoNotOptimize(f(*in)); });
    };
    add("library", [](const std::string& s) { return ks::Sha256Encrypt(s); });
    add("floor", [](const std::string& s) { return fl::Sha256Encrypt(s); });
    add("floor-by-ref", [](const std::string& s) { return fl::Sha256OfString(s); });
    add("botan", [](const std::string& s) { return botan_peer::Sha256Encrypt(s); });
    add("cryptopp", [](const std::string& s) { return cryptopp_peer::Sha256Encrypt(s); });
  }
}

void AddHmac() {
  for (int n : kSizes) {
    auto in = std::make_shared<std::string>(Text(Bytes(static_cast<std::size_t>(n), 9)));
    std::string want = ks::HmacSHA256Encrypt(*in, kMacKey);
    auto add = [&](const char* impl, auto f) {
      Add("HmacSHA256Encrypt", impl, n, n, want.size() == 64 && f(*in) == want,
          [in, f] { benchmark::DoNotOptimize(f(*in)); });
    };
    add("library", [](const std::string& s) { return ks::HmacSHA256Encrypt(s, kMacKey); });
    add("floor", [](const std::string& s) { return fl::HmacSHA256Encrypt(s, kMacKey); });
    add("floor-by-ref", [](const std::string& s) { return fl::HmacSha256OfStrings(s, kMacKey); });
    add("botan", [](const std::string& s) { return botan_peer::HmacSHA256Encrypt(s, kMacKey); });
    add("cryptopp",
        [](const std::string& s) { return cryptopp_peer::HmacSHA256Encrypt(s, kMacKey); });
  }
}

// ---- Random codes and the QR-code token ----

bool IsCode(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c == '\0' || std::strchr(kAlphabet, c) == nullptr) return false;
  return true;
}

// Random results cannot be compared with the library's: each is checked for its form
// (length, alphabet) and for not repeating.
void AddRandCode() {
  for (int n : kCodeLengths) {
    auto add = [&](const char* impl, auto f) {
      std::string a = f(n);
      std::string b = f(n);
      Add("RandCode", impl, n, n,
          IsCode(a, static_cast<std::size_t>(n)) && IsCode(b, a.size()) && a != b,
          [n, f] { benchmark::DoNotOptimize(f(n)); });
    };
    add("library", [](int k) { return ks::RandCode(k); });
    add("floor", [](int k) { return fl::RandCode(k); });
    add("libsodium", [](int k) { return sodium_peer::RandCode(k); });
  }
}

// A token is checked by opening it with the library's reader.
bool OpensToCode(const std::string& token, const std::string& salt) {
  return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos &&
         ks::QRCodeDecrypt(kQrKeyText, salt, token) == kQrCode;
}

void AddQrCode() {
  auto add = [&](const char* impl, auto f) {
    std::string salt1, salt2;
    std::string t1 = f(salt1);
    std::string t2 = f(salt2);
    bool ok = OpensToCode(t1, salt1) && OpensToCode(t2, salt2) && t1 != t2 && salt1 != salt2;
    Add("QRCodeEncrypt", impl, 8, 8, ok, [f] {
      std::string salt;
      benchmark::DoNotOptimize(f(salt));
      benchmark::DoNotOptimize(salt);
    });
  };
  add("library", [](std::string& s) { return ks::QRCodeEncrypt(kQrKeyText, kQrCode, s); });
  add("floor", [](std::string& s) { return fl::QRCodeEncrypt(kQrKeyText, kQrCode, s); });
  add("floor-two-draws",
      [](std::string& s) { return fl::QRCodeEncryptTwoDraws(kQrKeyText, kQrCode, s); });
}

// ---- Agreement of floor and library beyond the timed inputs ----
// The floor is only a fair floor if it does the same work: its failure signals, validation
// and wipes must give what the library gives. Each case here prints one line if they differ.

int g_disagreements = 0;

void Report(bool same, const char* fn, const std::string& what) {
  if (same) return;
  ++g_disagreements;
  std::fprintf(stderr, "floor and library differ: %s on %s\n", fn, what.c_str());
}

void CheckEdgeCases() {
  const char* texts[] = {
      "",      "QQ==", "QQ==\n", "QUI=", "QUJD", "  QUJD", "\tQUJD \r\n-", "A===",       "QQ==QQ==",
      "====",  "==",   "=",      "QQ=A", "Q=Q=", "QUJ",    "QU JD",        "QUJD\n\n\n", "QUJD====",
      "QQ==-", "QQ= ", " ",      "    ", "QUJ*", "Q-==",   "QQ\n=="};
  for (const char* t : texts) {
    int n = static_cast<int>(std::strlen(t));
    std::size_t room = 3 * static_cast<std::size_t>(n / 4) + 1;
    Written a =
        Capture(room, [&](Written& w) { w.ret = ks::Base64Decode(U(t), n, w.buf.data(), &w.len); });
    Written b =
        Capture(room, [&](Written& w) { w.ret = fl::Base64Decode(U(t), n, w.buf.data(), &w.len); });
    bool same = a.ret == b.ret && a.len == b.len && (a.len < 0 || a.buf == b.buf);
    Report(same, "Base64Decode", std::string("\"") + t + "\"");
  }
  {
    int a = 7, b = 7;
    Report(ks::Base64Decode(U(std::string("QQ==")), -1, nullptr, &a) ==
                   fl::Base64Decode(U(std::string("QQ==")), -1, nullptr, &b) &&
               a == b,
           "Base64Decode", "a negative length");
    Report(ks::Base64Decode(U(std::string("QQ==")), 4, nullptr, nullptr) ==
               fl::Base64Decode(U(std::string("QQ==")), 4, nullptr, nullptr),
           "Base64Decode", "a null length pointer");
  }
  for (int n = 0; n < 8; ++n) {
    Buffer d = Bytes(static_cast<std::size_t>(n), 11);
    Report(ks::Base64Encode(d.data(), n) == fl::Base64Encode(d.data(), n), "Base64Encode",
           std::to_string(n) + " bytes");
  }
  Report(ks::Base64Encode(nullptr, 3) == fl::Base64Encode(nullptr, 3), "Base64Encode", "null");
  const char* keys[] = {"", "short", "k0rvel-text-key!", "a key text longer than sixteen"};
  for (const char* k : keys) {
    for (int n : {0, 1, 15, 16, 17, 100}) {
      Buffer d = Bytes(static_cast<std::size_t>(n), 12);
      std::string ct = ks::AesEncrypt(d.data(), n, U(std::string(k)));
      Report(ct == fl::AesEncrypt(d.data(), n, U(std::string(k))), "AesEncrypt",
             std::to_string(n) + " bytes, key \"" + k + "\"");
      // The right key, a wrong key, a cut text, a damaged last block, malformed Base64.
      std::string damaged = ct;
      if (!damaged.empty())
        damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
      const std::string cases[] = {ct, ct.substr(0, ct.size() >= 8 ? ct.size() - 8 : 0), damaged,
                                   "QQ==QQ==", ct + "\n"};
      for (const std::string& c : cases) {
        for (const char* dk : {k, "wrong key text!!"}) {
          std::size_t room = 3 * (c.size() / 4) + 16;
          int cl = static_cast<int>(c.size());
          Written a = Capture(room, [&](Written& w) {
            w.ret = ks::AesDecrypt(U(c), cl, U(std::string(dk)), w.buf.data(), &w.len);
          });
          Written b = Capture(room, [&](Written& w) {
            w.ret = fl::AesDecrypt(U(c), cl, U(std::string(dk)), w.buf.data(), &w.len);
          });
          Report(a == b, "AesDecrypt", "\"" + c.substr(0, 24) + "...\" under \"" + dk + "\"");
        }
      }
    }
  }
  for (int n : {0, 1, 15, 16, 31, 32, 100}) {
    Buffer d = Bytes(static_cast<std::size_t>(n), 13);
    std::size_t room = static_cast<std::size_t>(n) + 32;
    Written a = Capture(room, [&](Written& w) {
      w.ret = ks::Aes256Encrypt(d.data(), n, kKey256.data(), kIv256.data(), w.buf.data());
    });
    Written b = Capture(room, [&](Written& w) {
      w.ret = fl::Aes256Encrypt(d.data(), n, kKey256.data(), kIv256.data(), w.buf.data());
    });
    Report(a == b, "Aes256Encrypt", std::to_string(n) + " bytes");
    Buffer ct(a.buf.begin(), a.buf.begin() + (a.ret > 0 ? a.ret : 0));
    const Buffer wrongKey = Bytes(32, 14);
    for (int cut : {0, 1, 16}) {
      for (const Buffer* key : {&kKey256, &wrongKey}) {
        int cl = static_cast<int>(ct.size()) - cut;
        if (cl < 0) continue;
        Written x = Capture(ct.size() + 16, [&](Written& w) {
          w.ret = ks::AES256Decrypt(ct.data(), cl, key->data(), kIv256.data(), w.buf.data());
        });
        Written y = Capture(ct.size() + 16, [&](Written& w) {
          w.ret = fl::AES256Decrypt(ct.data(), cl, key->data(), kIv256.data(), w.buf.data());
        });
        Report(x == y, "AES256Decrypt",
               std::to_string(cl) + " bytes" + (key == &kKey256 ? "" : ", wrong key"));
      }
    }
  }
  {
    unsigned char out[32];
    std::memset(out, 0xA5, sizeof out);
    int a = ks::Aes256Encrypt(nullptr, 5, kKey256.data(), kIv256.data(), out);
    int b = fl::Aes256Encrypt(nullptr, 5, kKey256.data(), kIv256.data(), out);
    Report(a == b, "Aes256Encrypt", "null data");
  }
  for (int n : {0, 1, 55, 56, 63, 64, 65}) {
    Buffer d = Bytes(static_cast<std::size_t>(n), 15);
    Report(ks::Md5Digest(d.data(), n) == fl::Md5Digest(d.data(), n), "Md5Digest",
           std::to_string(n) + " bytes");
    Report(ks::Sha1Digest(d.data(), n) == fl::Sha1Digest(d.data(), n), "Sha1Digest",
           std::to_string(n) + " bytes");
    Report(ks::Sha256Encrypt(Text(d)) == fl::Sha256Encrypt(Text(d)), "Sha256Encrypt",
           std::to_string(n) + " bytes");
    for (std::size_t k : {0u, 1u, 64u, 65u, 200u}) {
      std::string key = Text(Bytes(k, 16));
      Report(ks::HmacSHA256Encrypt(Text(d), key) == fl::HmacSHA256Encrypt(Text(d), key),
             "HmacSHA256Encrypt", std::to_string(n) + " bytes, key of " + std::to_string(k));
    }
  }
  Report(ks::Md5Digest(nullptr, 1) == fl::Md5Digest(nullptr, 1), "Md5Digest", "null");
  Report(ks::Sha1Digest(nullptr, -1) == fl::Sha1Digest(nullptr, -1), "Sha1Digest", "negative");
  for (int n : {-1, 0}) Report(ks::RandCode(n) == fl::RandCode(n), "RandCode", std::to_string(n));
  for (const char* code : {"", "1234567", "123456789"}) {
    std::string sa = "keep", sb = "keep";
    std::string ta = ks::QRCodeEncrypt(kQrKeyText, code, sa);
    std::string tb = fl::QRCodeEncrypt(kQrKeyText, code, sb);
    Report(ta == tb && sa == sb, "QRCodeEncrypt", std::string("code \"") + code + "\"");
  }
  std::fprintf(stderr, "floor and library: %d disagreement(s) on the edge cases\n",
               g_disagreements);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sodium_peer::Init()) return 1;
  benchmark::AddCustomContext("openssl", OpenSSL_version(OPENSSL_VERSION));
  CheckEdgeCases();
  AddBase64Encode();
  AddBase64Decode();
  AddAesEncrypt();
  AddAesDecrypt();
  AddBufferCipher(
      "Aes256Encrypt", true,
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return ks::Aes256Encrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return fl::Aes256Encrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return botan_peer::Aes256Encrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return cryptopp_peer::Aes256Encrypt(p, n, k, iv, o); });
  AddBufferCipher(
      "AES256Decrypt", false,
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return ks::AES256Decrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return fl::AES256Decrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return botan_peer::AES256Decrypt(p, n, k, iv, o); },
      [](const unsigned char* p, int n, const unsigned char* k, const unsigned char* iv,
         unsigned char* o) { return cryptopp_peer::AES256Decrypt(p, n, k, iv, o); });
  AddDigest(
      "Md5Digest", [](const unsigned char* p, int n) { return ks::Md5Digest(p, n); },
      [](const unsigned char* p, int n) { return fl::Md5Digest(p, n); },
      [](const unsigned char* p, int n) { return botan_peer::Md5Digest(p, n); },
      [](const unsigned char* p, int n) { return cryptopp_peer::Md5Digest(p, n); });
  AddDigest(
      "Sha1Digest", [](const unsigned char* p, int n) { return ks::Sha1Digest(p, n); },
      [](const unsigned char* p, int n) { return fl::Sha1Digest(p, n); },
      [](const unsigned char* p, int n) { return botan_peer::Sha1Digest(p, n); },
      [](const unsigned char* p, int n) { return cryptopp_peer::Sha1Digest(p, n); });
  AddSha256();
  AddHmac();
  AddRandCode();
  AddQrCode();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
