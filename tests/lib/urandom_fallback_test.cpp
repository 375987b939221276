// SPDX-License-Identifier: Apache-2.0
// The generator's fallbacks, with the kernel played by the injection wrappers: where getrandom
// is missing or forbidden, /dev/urandom is read directly (opened read-only and close-on-exec,
// closed before the call returns, short reads and interruptions read on); where the device
// cannot be opened or is not the kernel's generator (/dev/zero in its place gives codes of
// zeros), OpenSSL's RAND_bytes; a device that opens
// but gives no bytes, or any other getrandom error, is a failure of the generator.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

enum class Source { kGetrandom, kUrandom, kOpenSsl, kNone };

struct Host : NamedRow {
  korvel_inject::Kernel kernel;
  Source source;
};

const std::string kRegularFile = std::string(KORVEL_VECTOR_DIR) + "/base64_rfc4648.txt";

const Host kHosts[] = {
    {"GetrandomWorks", {0, 0, false, nullptr}, Source::kGetrandom},
    {"GetrandomMissing", {ENOSYS, 0, false, nullptr}, Source::kUrandom},
    {"GetrandomForbidden", {EPERM, 0, false, nullptr}, Source::kUrandom},
    {"UrandomShortAndInterrupted", {EPERM, 5, true, nullptr}, Source::kUrandom},
    {"UrandomMissing", {EPERM, 0, false, ""}, Source::kOpenSsl},
    {"UrandomARegularFile", {ENOSYS, 0, false, kRegularFile.c_str()}, Source::kOpenSsl},
    {"UrandomIsDevZero", {ENOSYS, 0, false, "/dev/zero"}, Source::kOpenSsl},
    {"UrandomIsDevNull", {ENOSYS, 0, false, "/dev/null"}, Source::kOpenSsl},
    {"UrandomIsTheRandomDevice", {ENOSYS, 0, false, "/dev/random"}, Source::kUrandom},
    {"UrandomGivesNoBytes", {ENOSYS, 0, false, nullptr, true}, Source::kNone},
    {"GetrandomFails", {EIO, 0, false, nullptr}, Source::kNone},
};

class GeneratorFallback : public testing::TestWithParam<Host> {};

TEST_P(GeneratorFallback, DrawsFromTheFirstSourceAvailable) {
  const Host& host = GetParam();
  const korvel_inject::KernelScope kernel(host.kernel);
  std::string short_code, long_code, token, salt = "unchanged", trace;
  {
    const korvel_inject::Counting counting;
    short_code = ks::RandCode(8);
    long_code = ks::RandCode(5000);  // drawn into the result, then topped up
    token = ks::QRCodeEncrypt("key text", "CODE1234", salt);
    trace = counting.trace();
  }
  const korvel_inject::UrandomUse urandom = korvel_inject::urandom_use();
  SCOPED_TRACE("calls: " + trace);

  EXPECT_EQ(0, urandom.open_now) << "a descriptor of /dev/urandom is left open";
  EXPECT_EQ(host.source == Source::kOpenSsl, trace.find("RAND_bytes") != std::string::npos);
  EXPECT_EQ(host.source != Source::kGetrandom && host.kernel.refuse != EIO, urandom.opens > 0);
  if (urandom.opens > 0) {
    EXPECT_EQ(O_RDONLY, urandom.flags & O_ACCMODE);
    EXPECT_NE(0, urandom.flags & O_CLOEXEC);
  }
  if (host.source == Source::kNone) {
    EXPECT_EQ("", short_code);
    EXPECT_EQ("", long_code);
    EXPECT_EQ("", token);
    EXPECT_EQ("unchanged", salt);
    return;
  }
  EXPECT_EQ(8u, short_code.size());
  EXPECT_TRUE(is_alphanumeric(short_code));
  EXPECT_EQ(5000u, long_code.size());
  EXPECT_TRUE(is_alphanumeric(long_code));
  ASSERT_EQ(64u, token.size());
  EXPECT_EQ("CODE1234", ks::QRCodeDecrypt("key text", salt, token));
}

INSTANTIATE_TEST_SUITE_P(Hosts, GeneratorFallback, testing::ValuesIn(kHosts), RowName());

}  // namespace
