// SPDX-License-Identifier: Apache-2.0
#include "digest_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "checksum_line.h"
#include "command_io.h"
#include "failure.h"
#include "input.h"
#include "shell_quote.h"
#include "stream_input.h"

namespace korvelsec {

namespace {

// Why a named file cannot be read, as errno says it (a folder: EISDIR), or 0. The reading
// itself then goes through the tool's input, which reports its own failures; this only gives
// the common ones the *sum tools' wording. A FIFO is opened without waiting for a writer.
int open_error(const std::string& name) {
  // Standard input has no path to try, and opening "-" would look for a file of that name.
  if (name == "-") return 0;
  // O_NOCTTY keeps a listed terminal device from becoming the controlling terminal of the process.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat info {};
  // A folder opens read-only without an error, so only its mode gives it away. The value is saved
  // before close, which could change errno.
  const int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  ::close(fd);
  return error;
}

std::string plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Folds only the listed digits to lower case, so computed must already be in lower case: "AB"
// matches "ab" here, but not the other way round.
bool same_digits(std::string_view listed, const std::string& computed) {
  if (listed.size() != computed.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    char c = listed[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != computed[i]) return false;
  }
  return true;
}

// One object serves one list: line() for each line in order, then finish() once. It keeps
// references to the check and the output, which must outlive it.
class ListCheck {
 public:
  ListCheck(const DigestCheck& check, const std::string& list, CommandIo& out)
      : check_(check),
        out_(out),
        label_(shell_quoted(input_label(list))),
        from_standard_input_(is_standard_input(list)),
        reader_(check.tag, check.hex_chars) {}

  void line(std::string_view text);
  // The closing warnings; true when the list passed.
  bool finish() const;

 private:
  void warn(const std::string& message) const {
    std::cerr << check_.program << ": " << message << "\n";
  }
  // Governs the result lines and the closing warnings; the reason why a file could not be read
  // goes to standard error even with kStatus.
  bool says_results() const { return check_.report != DigestCheck::Report::kStatus; }
  void check_file(const std::string& name, const std::string& digits);

  const DigestCheck& check_;
  CommandIo& out_;
  std::string label_;
  bool from_standard_input_;
  ChecksumReader reader_;
  std::size_t line_number_ = 0;
  std::size_t misformatted_ = 0, unreadable_ = 0, mismatched_ = 0;
  bool formatted_ = false, matched_ = false;
};

void ListCheck::line(std::string_view text) {
  // Counted before comments and blank lines are skipped, so the number in a warning is the line's
  // place in the list.
  ++line_number_;
  if (!text.empty() && text.front() == '#') return;
  // Lets lists with CRLF line ends through; a line holding only "\r" then counts as blank.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return;
  const std::optional<ChecksumLine> entry = reader_.parse(text);
  // A list read from standard input cannot also name it.
  if (!entry || (from_standard_input_ && entry->name == "-")) {
    // By itself a malformed line does not fail the list unless strict is set; see finish().
    ++misformatted_;
    if (check_.report == DigestCheck::Report::kWarn)
      warn(label_ + ": " + std::to_string(line_number_) + ": improperly formatted " + check_.tag +
           " checksum line");
    return;
  }
  // Set before the file is looked at, so a list whose files are all missing and ignored still
  // counts as properly formatted.
  formatted_ = true;
  check_file(entry->name, entry->digits);
}

void ListCheck::check_file(const std::string& name, const std::string& digits) {
  const int error = open_error(name);
  // Changes no counter and not matched_ either, so a list in which every file was skipped does not
  // pass.
  if (error == ENOENT && check_.ignore_missing) return;
  std::string computed;
  if (error != 0) {
    warn(shell_quoted(name) + ": " + std::strerror(error));
  } else {
    try {
      // Both ways of failing, the open error above and a Failure here, leave computed empty, and
      // that alone marks the file as unreadable below.
      computed = check_.digest(name);
    } catch (const Failure& failure) {
      warn(printable(failure.what()));
    }
  }
  if (computed.empty()) {
    ++unreadable_;
    if (says_results()) out_.write(result_name(name) + ": FAILED open or read\n");
    return;
  }
  const bool match = same_digits(digits, computed);
  if (match) {
    matched_ = true;
  } else {
    ++mismatched_;
  }
  // kQuiet drops only the OK lines; failures are still written.
  if (says_results() && !(match && check_.report == DigestCheck::Report::kQuiet))
    out_.write(result_name(name) + (match ? ": OK\n" : ": FAILED\n"));
}

bool ListCheck::finish() const {
  if (!formatted_) {
    warn(label_ + ": no properly formatted checksum lines found");
    return false;
  }
  if (says_results()) {
    if (misformatted_ != 0)
      warn("WARNING: " + plural(misformatted_, "line is", "lines are") + " improperly formatted");
    if (unreadable_ != 0)
      warn("WARNING: " + plural(unreadable_, "listed file", "listed files") + " could not be read");
    if (mismatched_ != 0)
      warn("WARNING: " + plural(mismatched_, "computed checksum", "computed checksums") +
           " did NOT match");
    if (check_.ignore_missing && !matched_) warn(label_ + ": no file was verified");
  }
  // Three matches and one malformed line pass, but fail with strict. At least one match is
  // required in either case.
  return matched_ && mismatched_ == 0 && unreadable_ == 0 && (!check_.strict || misformatted_ == 0);
}

bool check_list(const DigestCheck& check, const std::string& list, CommandIo& out) {
  const std::string label = shell_quoted(input_label(list));
  if (!is_standard_input(list)) {
    const int error = open_error(list);
    if (error != 0) {
      std::cerr << check.program << ": " << label << ": "
                << (error == EISDIR ? "read error" : std::strerror(error)) << "\n";
      return false;
    }
  }
  ListCheck lines(check, list, out);
  // Holds the start of a line that runs over into the next piece: the pieces "ab\ncd" and "ef\n"
  // give the lines "ab" and "cdef".
  std::string pending;
  bool in_line = false;  // a failure there (writing the results) is not the list's
  try {
    stream_input(list, [&](std::string_view piece) {
      for (std::size_t end = piece.find('\n'); end != std::string_view::npos;
           end = piece.find('\n')) {
        pending.append(piece.substr(0, end));
        // If line() throws, the flag stays true and the handler below passes the exception on. A
        // failure while reading the list ends only this list.
        in_line = true;
        lines.line(pending);
        in_line = false;
        pending.clear();
        piece.remove_prefix(end + 1);
      }
      pending.append(piece);
    });
  } catch (const Failure& failure) {
    if (in_line) throw;
    std::cerr << check.program << ": " << printable(failure.what()) << "\n";
    return false;
  }
  // A last line without a line break is still checked.
  if (!pending.empty()) lines.line(pending);
  return lines.finish();
}

}  // namespace

bool check_lists(const DigestCheck& check, const std::vector<std::string>& lists) {
  CommandIo out("-", Secrecy::kPublic);
  bool passed = true;
  // check_list stands to the left of &&, so every list is checked even after one has failed. With
  // no lists named, standard input is the only one.
  for (const std::string& list : lists.empty() ? std::vector<std::string>{"-"} : lists)
    passed = check_list(check, list, out) && passed;
  out.commit();
  return passed;
}

}  // namespace korvelsec
