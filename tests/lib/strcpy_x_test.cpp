// SPDX-License-Identifier: Apache-2.0
// The bounded copy under the text cipher's key, on its own: the terminator lands inside the
// room, the bytes after it and past the room keep their values. The room sits inside a larger
// poisoned buffer, so a write one byte too far shows in the plain build too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/pstr.h"
#include "support.h"

namespace {

using korvel_test::NamedRow;
using korvel_test::RowName;
using plinth::PStr::strcpy_x;

constexpr char kPoison = '\x5a';
constexpr int kBefore = 8;  // poisoned bytes before the room

struct CopyCase : NamedRow {
  const char* src;
  int room;
  int copied;  // the return value, and where the terminator goes
};

const CopyCase kCopies[] = {
    {"Shorter", "abc", 8, 3},
    {"OneShortOfTheRoom", "abcdefg", 8, 7},
    {"AsLongAsTheRoom", "abcdefgh", 8, 7},
    {"Longer", "abcdefghijklmnopqrstuvwxyz", 8, 7},
    {"Empty", "", 8, 0},
    {"NullSource", nullptr, 8, 0},
    {"RoomOfOne", "abc", 1, 0},
    {"RoomOfOneNullSource", nullptr, 1, 0},
    {"KeyTextRoomOf17", "0123456789abcdefXYZ", 17, 16},
};

class StrcpyX : public testing::TestWithParam<CopyCase> {};

TEST_P(StrcpyX, TerminatesInsideTheRoomAndWritesNothingElse) {
  const CopyCase& c = GetParam();
  char buf[64];
  std::memset(buf, kPoison, sizeof buf);
  char* dst = buf + kBefore;
  ASSERT_EQ(c.copied, strcpy_x(dst, c.room, c.src));

  const std::string src = c.src ? c.src : "";
  EXPECT_EQ(src.substr(0, static_cast<std::size_t>(c.copied)),
            std::string(dst, static_cast<std::size_t>(c.copied)));
  EXPECT_EQ('\0', dst[c.copied]);
  for (int i = 0; i < static_cast<int>(sizeof buf); ++i) {
    if (i >= kBefore && i <= kBefore + c.copied) continue;
    EXPECT_EQ(kPoison, buf[i]) << "byte " << i - kBefore << " of the room written";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, StrcpyX, testing::ValuesIn(kCopies), RowName());

// No room, or no destination: nothing is written and the result is -1.
TEST(StrcpyX, RefusesNoRoomAndNoDestination) {
  char buf[16];
  std::memset(buf, kPoison, sizeof buf);
  EXPECT_EQ(-1, strcpy_x(buf + kBefore, 0, "abc"));
  EXPECT_EQ(-1, strcpy_x(buf + kBefore, -1, "abc"));
  EXPECT_EQ(-1, strcpy_x(nullptr, 8, "abc"));
  for (char b : buf) EXPECT_EQ(kPoison, b);
}

}  // namespace
