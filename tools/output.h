// SPDX-License-Identifier: Apache-2.0
// Where a command's result goes: standard output, a descriptor, a device, or a file that is
// replaced whole or not at all.
#ifndef KORVELSEC_OUTPUT_H
#define KORVELSEC_OUTPUT_H

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace korvelsec {

// Secret results (plaintext, decoded bytes, opened codes, random codes, keys) get a file only
// their owner can read; public ones the mode a shell redirection would give a new file.
enum class Secrecy { kPublic, kSecret };

// One output, decided when constructed, in this order:
//   - "", "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written through
//     that descriptor as it is: no reopening, truncating or renaming;
//   - a symbolic link as the last component is refused (status 1), never followed;
//   - an existing file that is not regular (terminal, pipe, device) is written in place;
//   - an existing regular file the caller may not write is refused (status 1), as the
//     shell's > refuses it;
//   - an existing regular file with other hard links, in a folder the caller may not write,
//     or whose owner and group a new file could not be given, is written in place: truncated
//     at the first write (or at commit()), so the old content is lost only from then on;
//   - anything else is written to a new file in the same folder (unnamed where the file
//     system allows, else under a random hidden name), which commit() syncs and puts in
//     place of the name; without commit() (a failure, a signal) nothing of it remains and
//     the old file is left as it was.
// A new file gets 0600 when secret, else 0666 & ~umask. A replaced file keeps its owner,
// group and POSIX ACL, and its mode narrowed to that (never setuid, setgid or sticky); a
// secret written in place narrows the file's mode the same way where the caller may.
class Output {
 public:
  Output(const std::string& name, Secrecy secrecy);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Fails (status 1) as cat does when the input named input_name is the regular file this
  // writes in place or through a descriptor, and holds something: reading it while writing
  // it would never end, or destroy it.
  void refuse_input(const std::string& input_name) const;

  void write(std::string_view data);
  // The bytes as lower-case hex digits, without a copy of them left in memory.
  void write_hex(std::string_view bytes);
  void commit();

 private:
  enum class Mode { kDescriptor, kInPlace, kUnnamed, kNamed };

  void open_file(Secrecy secrecy);
  bool open_replacement(const struct stat* existing);
  void open_named_temporary();
  void open_in_place(const struct stat& existing, Secrecy secrecy);
  void keep_acl();
  void link_unnamed();
  [[noreturn]] void fail_system() const;

  std::string name_;   // as given
  std::string label_;  // for messages: the name, or "standard output"
  Mode mode_ = Mode::kDescriptor;
  int fd_ = -1;            // the descriptor written to
  bool own_fd_ = false;    // opened here, so closed here
  bool truncate_ = false;  // in place, not yet truncated
  int dir_fd_ = -1;        // with a new file: its folder
  std::string temporary_;  // a named new file's name in that folder, "" when none
  std::string base_;       // the name's last component, which the new file replaces
  bool replaces_ = false;  // base_ existed when opened
  mode_t final_mode_ = 0600;
};

// An Output written once and committed.
void write_output(const std::string& name, std::string_view data, Secrecy secrecy);

// True for the names that stand for standard output: "" and "-".
bool is_standard_stream(const std::string& name);

}  // namespace korvelsec

#endif
