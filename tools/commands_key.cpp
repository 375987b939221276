// SPDX-License-Identifier: Apache-2.0
// korvelsec key new: a fresh key for gcm and aes256, raw or as the hex text their
// --key-hex-file reads.
#include <KorvelSecurity.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "options.h"
#include "secret.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kGcmKeyBytes;
static_assert(KorvelSecurity::kAes256KeyBytes == kGcmKeyBytes, "one key serves both ciphers");

// The library keeps its generator to itself, so the key comes from the kernel's directly:
// getrandom(2), waiting for its pool at boot as a key must. Where the call is missing or a
// seccomp filter forbids it (ENOSYS, EPERM, or no bytes at all), OpenSSL's generator, which
// seeds itself from what the kernel still offers, or fails.
bool draw(unsigned char* out, std::size_t n) {
  constexpr int kInterruptionsInARow = 100;  // a filter may answer EINTR to every call
  int interrupted = 0;
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0 && errno == EINTR && ++interrupted < kInterruptionsInARow) continue;
    if (got < 0 && errno != ENOSYS && errno != EPERM) return false;
    if (got <= 0) return RAND_bytes(out, static_cast<int>(n)) == 1;
    interrupted = 0;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

struct KeyOptions {
  bool as_hex = false;
  std::string output;
};

void new_key(const KeyOptions& options) {
  CommandIo io(options.output, Secrecy::kSecret, options.as_hex);
  io.refuse_terminal("key");
  // Opened before the draw, so that a refused output wastes no randomness and a failed draw
  // leaves no file.
  io.open();
  SecretBuffer<kGcmKeyBytes> key;
  if (!draw(reinterpret_cast<unsigned char*>(key.data()), key.size()))
    fail_operation("the random generator failed");
  io.write_result(std::string_view(key.data(), key.size()));
}

}  // namespace

void add_key_command(CLI::App& app) {
  CLI::App* key = app.add_subcommand("key", "Keys for gcm and aes256");
  require_subcommand(*key);
  CLI::App* command = key->add_subcommand(
      "new", std::to_string(kGcmKeyBytes) +
                 " random bytes (the kernel's getrandom generator): " + "a key for gcm and aes256");
  auto options = std::make_shared<KeyOptions>();
  add_hex_flag(*command, options->as_hex);
  add_output_option(*command, options->output);
  command->footer("An output file is readable by its owner alone. With --hex the key is " +
                  std::to_string(2 * kGcmKeyBytes) +
                  " lower-case hex digits and a line break, as --key-hex-file reads it: "
                  "korvelsec key new --hex -o key.hex. Raw bytes are not written to a terminal.");
  command->callback([options] { new_key(*options); });
}

}  // namespace korvelsec
