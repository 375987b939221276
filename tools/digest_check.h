// SPDX-License-Identifier: Apache-2.0
// korvelsec digest ALGORITHM --check: checksum lists read back as the *sum tools' -c does.
#ifndef KORVELSEC_DIGEST_CHECK_H
#define KORVELSEC_DIGEST_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

namespace korvelsec {

struct DigestCheck {
  // What the messages start with: "korvelsec digest sha256".
  std::string program;
  // The BSD tag ("SHA256"), the digest's length in hex digits, and the digest of a file in
  // lower-case hex (a Failure when it cannot be read).
  std::string tag;
  std::size_t hex_chars = 0;
  std::string (*digest)(const std::string& path) = nullptr;
  // What is said, as --quiet, --status and --warn set it: whichever came last wins, as with
  // the *sum tools.
  enum class Report { kAll, kQuiet, kStatus, kWarn } report = Report::kAll;
  bool strict = false;          // an improperly formatted line fails the check
  bool ignore_missing = false;  // a listed file that does not exist is passed over
};

// Checks every file each list names (standard input for none or -), with GNU coreutils' output:
// "NAME: OK", "NAME: FAILED", "NAME: FAILED open or read" on standard output, the reasons and
// the closing warnings on standard error. True when every list had a properly formatted line
// and every file listed was read and matched.
bool check_lists(const DigestCheck& check, const std::vector<std::string>& lists);

}  // namespace korvelsec

#endif
