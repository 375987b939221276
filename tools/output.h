// SPDX-License-Identifier: Apache-2.0
// Where a command's result goes: standard output, a descriptor, a device, or a file that is
// replaced whole or not at all.
#ifndef KORVELSEC_OUTPUT_H
#define KORVELSEC_OUTPUT_H

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "input_name.h"

namespace korvelsec {

// Secret results (plaintext, decoded bytes, opened codes, random codes, keys) go only where
// nobody but the caller and the file's owner can read them; public ones get the mode a shell
// redirection would give a new file.
enum class Secrecy { kPublic, kSecret };

// One output, decided when constructed, in this order:
//   - "", "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written through
//     that descriptor as it is: no reopening, truncating or renaming;
//   - a symbolic link as the last component is refused (status 1), never followed;
//   - a regular file or FIFO of another user in a sticky folder others may write (as /tmp),
//     whose owner is not the folder's, is refused (status 1), as the kernel refuses it to
//     the shell where it protects such folders, whether or not it does on this machine;
//   - an existing file that is not regular (terminal, pipe, device) is written in place; a
//     name that turns into another file between the check and the open is refused;
//   - an existing regular file the caller may not write is refused (status 1), as the
//     shell's > refuses it;
//   - an existing regular file with other hard links, in a folder the caller may not write,
//     mounted over its name, or whose owner and group a new file could not be given, is
//     written in place: truncated at the first write (or at commit()), so the old content
//     is lost only from then on, and nothing else about it changes before that;
//   - anything else is written to a new file in the same folder (unnamed where the file
//     system allows, else under a random hidden name), which commit() syncs and puts in
//     place of the name; without commit() (a failure, a signal) nothing of it remains and
//     the old file is left as it was.
// A new file gets what the kernel gives a file created there with 0666, or 0600 when secret
// (the umask, or the folder's default ACL, applied). A replaced file keeps its owner, group
// and POSIX ACL (or lack of one), and its mode narrowed to that. A file written in place
// keeps its owner, group and ACL; a secret is refused there, naming why it is in place and
// its owner, before a byte is written, unless the file lets no one but its owner in already
// (no group or other bits, which with an ACL are its mask): a reader who opened it before
// would keep reading whatever its mode became. No output file keeps a set-user-ID,
// set-group-ID or sticky bit where the caller may clear it.
class Output {
 public:
  Output(const std::string& name, Secrecy secrecy);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Fails (status 1) as cat does when the input is the regular file this writes in place or
  // through a descriptor, and holds something: reading it while writing it would never end,
  // or destroy it.
  void refuse_input(const InputName& input) const;

  // True when this writes a regular file in place (see above), whose old content goes at the
  // first write: a result that may reach the file only whole is held elsewhere until then.
  bool rewrites_in_place() const { return rewrites_in_place_; }

  void write(std::string_view data);
  // The bytes as lower-case hex digits, without a copy of them left in memory.
  void write_hex(std::string_view bytes);
  void commit();

 private:
  enum class Mode { kDescriptor, kInPlace, kUnnamed, kNamed };

  void open_file();
  void refuse_planted(const struct stat& folder, const struct stat& existing) const;
  void open_existing(const struct stat& existing);
  bool open_replacement(const struct stat* existing);
  mode_t open_named_temporary(mode_t create_mode);
  void create_named_temporary(mode_t mode);
  void open_in_place(const struct stat& existing, const char* because);
  void start_in_place();
  [[noreturn]] void refuse_exposed(uid_t owner, mode_t mode, const char* because) const;
  void require_private() const;
  void keep_acl();
  void link_unnamed();
  void copy_to_named();
  void rename_named();
  void sync_folder() const;
  // The file opened here closed, a named new one removed; release() closes the folder too.
  void drop_file();
  void release();
  [[noreturn]] void fail_system() const;

  std::string name_;   // as given
  std::string label_;  // for messages: the name, or "standard output"
  Secrecy secrecy_;
  Mode mode_ = Mode::kDescriptor;
  int fd_ = -1;             // the descriptor written to
  bool own_fd_ = false;     // opened here, so closed here
  bool untouched_ = false;  // a regular file in place, not yet truncated
  int dir_fd_ = -1;         // with a named file: its folder (O_PATH)
  std::string temporary_;   // a named new file's name in that folder, "" when none
  std::string base_;        // the name's last component, which the new file replaces
  bool replaces_ = false;   // base_ existed when opened
  mode_t final_mode_ = 0600;
  // In place: the mode the file takes at the first write, where it differs from its own.
  std::optional<mode_t> in_place_mode_;
  // A regular file written in place.
  bool rewrites_in_place_ = false;
};

// An Output written once and committed.
void write_output(const std::string& name, std::string_view data, Secrecy secrecy);

// True for the names that stand for standard output: "" and "-".
bool is_standard_stream(const std::string& name);

}  // namespace korvelsec

#endif
