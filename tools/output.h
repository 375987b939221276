// Where a command's result goes: standard output, a descriptor, a device, or a file that is
// replaced whole or not at all.
#ifndef KORVELSEC_OUTPUT_H
#define KORVELSEC_OUTPUT_H

#include <string>
#include <string_view>

namespace korvelsec {

// Secret results (plaintext, opened codes, random codes, keys) get a file only their owner
// can read; public ones the mode a shell redirection would give, or the replaced file's.
enum class Secrecy { kPublic, kSecret };

// One output, decided when constructed, in this order:
//   - "", "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written through
//     that descriptor as it is: no reopening, truncating or renaming;
//   - a symbolic link as the last component is refused (status 1), never followed;
//   - an existing file that is not regular (terminal, pipe, device) is written in place;
//   - anything else is written to a new temporary file in the same folder, which commit()
//     syncs and renames over the name; without commit() (a failure, SIGINT, SIGTERM) it is
//     removed and the old file is left as it was.
// A new or replaced file gets 0600 when secret; otherwise 0666 & ~umask, or, replacing a
// file the caller owns, that file's permission bits; never setuid, setgid or sticky bits.
class Output {
 public:
  Output(const std::string& name, Secrecy secrecy);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view data);
  void commit();

 private:
  void open_file(Secrecy secrecy);

  std::string name_;       // as given, for messages
  int fd_ = -1;            // the descriptor written to
  bool own_fd_ = false;    // opened here, so closed here
  int dir_fd_ = -1;        // with a temporary file: its folder
  std::string temporary_;  // the temporary file's name in that folder, "" when none
  std::string base_;       // the name's last component, which the temporary file replaces
  mode_t mode_ = 0600;     // the temporary file's final mode
};

// An Output written once and committed.
void write_output(const std::string& name, std::string_view data, Secrecy secrecy);

// True for the names that stand for standard output: "" and "-".
bool is_standard_stream(const std::string& name);

}  // namespace korvelsec

#endif
