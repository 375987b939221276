// SPDX-License-Identifier: Apache-2.0
// RandCode and QRCodeEncrypt when getrandom(2) fails. A seccomp filter on one thread makes the
// call return a chosen errno there: ENOSYS (a kernel without it) and EPERM (a sandbox that
// forbids it) must fall back and still give good codes; any other error is a failure of the
// generator and must give the failure signal. A fresh process with the filter in place before
// OpenSSL was ever called, where OpenSSL's own generator cannot seed, must draw good codes too,
// and must finish whatever the filter answers, 0 bytes and endless interruptions included.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "seccomp_filter.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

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

// Runs sandboxed_draw (a fresh process that installs the filter first thing) and reads the
// fields it prints; an exit status of 77 means the filter cannot be installed there.
struct Sandboxed {
  int status = -1;
  std::map<std::string, std::string> fields;
};

Sandboxed run_sandboxed(const char* err, const std::string& preload = "") {
  Sandboxed run;
  const std::string command = (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ") +
                              KORVEL_SANDBOXED_DRAW + " " + err;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return run;
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, child)) > 0;) out.append(chunk, n);
  const int wait_status = pclose(child);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  // "name value" per line; the value may be empty.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) run.fields[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return run;
}

// A filter may answer with any errno, 0 included, which makes getrandom return 0 bytes: like
// EPERM, that forbids the call, and the device is read. One answering EINTR to every call
// looks like a signal that never stops arriving: the draw gives up, with the failure signal.
// Neither may keep the call spinning (sandboxed_draw is killed after a minute if it does).
struct Sandbox : NamedRow {
  const char* err;
  bool falls_back;
};

const Sandbox kSandboxes[] = {
    {"ENOSYS", "ENOSYS", true},
    {"EPERM", "EPERM", true},
    {"NoBytes", "0", true},
    {"EINTR", "EINTR", false},
};

class FreshSandboxedProcess : public testing::TestWithParam<Sandbox> {};

TEST_P(FreshSandboxedProcess, DrawsGoodCodesBeforeOpenSslHasSeeded) {
  Sandboxed run = run_sandboxed(GetParam().err);
  if (run.status == 77) GTEST_SKIP() << "cannot install a seccomp filter here";
  ASSERT_EQ(0, run.status) << "the child did not finish its draws";
  EXPECT_EQ("0", run.fields["urandom_open"]) << "the device is left open";
  if (!GetParam().falls_back) {
    EXPECT_EQ("", run.fields["code"]);
    EXPECT_EQ("", run.fields["long"]);
    EXPECT_EQ("", run.fields["salt"]);
    EXPECT_EQ("", run.fields["token"]);
    return;
  }
  EXPECT_EQ(8u, run.fields["code"].size());
  EXPECT_TRUE(is_alphanumeric(run.fields["code"]));
  EXPECT_EQ(5000u, run.fields["long"].size());
  EXPECT_TRUE(is_alphanumeric(run.fields["long"]));
  EXPECT_EQ(8u, run.fields["salt"].size());
  EXPECT_TRUE(is_lower_hex(run.fields["token"]));
  EXPECT_EQ(64u, run.fields["token"].size());
  EXPECT_EQ("CODE1234", run.fields["opened"]);
}

INSTANTIATE_TEST_SUITE_P(Errors, FreshSandboxedProcess, testing::ValuesIn(kSandboxes), RowName());

bool all_zero_digits(const std::string& code) {
  return code.find_first_not_of('0') == std::string::npos;
}

// /dev/zero under the device's name (preload_zero_urandom.cpp) is a character device too, but
// not the kernel's generator, and its bytes make codes of zeros. The library leaves it to
// OpenSSL, which may refuse to seed from it as well: a code is then the failure signal, never
// a code of zeros.
TEST(FreshSandboxedProcessWithDevZero, GivesNoCodeOfZeros) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  Sandboxed run = run_sandboxed("ENOSYS", KORVEL_PRELOAD_ZERO_URANDOM);
  if (run.status == 77) GTEST_SKIP() << "cannot install a seccomp filter here";
  ASSERT_EQ(0, run.status);
  for (const char* field : {"code", "long", "salt"}) {
    SCOPED_TRACE(field);
    const std::string& code = run.fields[field];
    EXPECT_TRUE(code.empty() || !all_zero_digits(code)) << code.substr(0, 16);
    EXPECT_TRUE(is_alphanumeric(code));
  }
}

}  // namespace
