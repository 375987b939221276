// RandCode and QRCodeEncrypt when getrandom(2) fails. A seccomp filter on one thread makes the
// call return a chosen errno there: ENOSYS (a kernel without it) and EPERM (a sandbox that
// forbids it) must fall back to OpenSSL's generator and still give good codes; any other
// error is a failure of the generator and must give the failure signal.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <thread>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// Makes getrandom fail with err on the calling thread, for the rest of its life. False when
// the filter cannot be installed (no seccomp, or a tool such as valgrind in the way).
bool refuse_getrandom(int err) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
  return kArch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body on a new thread whose getrandom fails with err; false when that cannot be set up.
bool on_thread_without_getrandom(int err, const std::function<void()>& body) {
  // OpenSSL seeds its primary generator on first use, from getrandom too (a thread's own
  // generators then draw from the primary). Seed it here, as a host has by the time a filter
  // is in place: this test is about the library's fallback, not OpenSSL's first seeding.
  unsigned char seed[1];
  EXPECT_EQ(1, RAND_bytes(seed, 1));
  bool installed = false;
  std::thread worker([&] {
    installed = refuse_getrandom(err);
    if (installed) body();
  });
  worker.join();
  return installed;
}

struct Refusal : NamedRow {
  int err;
  bool falls_back;
};

const Refusal kRefusals[] = {
    {"ENOSYS", ENOSYS, true},
    {"EPERM", EPERM, true},
    {"EIO", EIO, false},
    {"EFAULT", EFAULT, false},
};

class GetrandomRefused : public testing::TestWithParam<Refusal> {};

TEST_P(GetrandomRefused, FallsBackOnlyWhereItIsUnavailable) {
  const Refusal& r = GetParam();
  std::string short_code, long_code, token, salt = "unchanged";
  unsigned long errors = 1;
  const bool ran = on_thread_without_getrandom(r.err, [&] {
    ERR_clear_error();
    short_code = ks::RandCode(8);
    long_code = ks::RandCode(5000);  // drawn into the result, then topped up
    token = ciphers().QRCodeEncrypt("key text", "CODE1234", salt);
    errors = ERR_peek_error();
  });
  if (!ran) GTEST_SKIP() << "cannot install a seccomp filter here";

  EXPECT_EQ(0u, errors);
  if (r.falls_back) {
    EXPECT_EQ(8u, short_code.size());
    EXPECT_TRUE(is_alphanumeric(short_code));
    EXPECT_EQ(5000u, long_code.size());
    EXPECT_TRUE(is_alphanumeric(long_code));
    EXPECT_EQ(64u, token.size());
    EXPECT_EQ(8u, salt.size());
  } else {
    EXPECT_EQ("", short_code);
    EXPECT_EQ("", long_code);
    EXPECT_EQ("", token);
    EXPECT_EQ("unchanged", salt);
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, GetrandomRefused, testing::ValuesIn(kRefusals), RowName());

}  // namespace
