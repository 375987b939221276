// SPDX-License-Identifier: Apache-2.0
// Each function adds one command, with its subcommands and their actions, to the tool.
#ifndef KORVELSEC_COMMANDS_H
#define KORVELSEC_COMMANDS_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace korvelsec {

void add_base64_command(CLI::App& app);    // commands_base64.cpp
void add_aes128_command(CLI::App& app);    // commands_aes128.cpp
void add_aes256_command(CLI::App& app);    // commands_aes256.cpp
void add_gcm_command(CLI::App& app);       // commands_gcm.cpp
void add_stream_command(CLI::App& app);    // commands_stream.cpp
void add_digest_command(CLI::App& app);    // commands_digest.cpp
void add_hmac_command(CLI::App& app);      // commands_hmac.cpp: hmac-sha256, hmac verify
void add_randcode_command(CLI::App& app);  // commands_randcode.cpp
void add_qr_command(CLI::App& app);        // commands_qr.cpp
void add_help_command(CLI::App& app);      // commands_help.cpp

// What --help on the command that words name (none: the tool) prints, to standard output; a
// usage error for a word that names no command. main() calls it for "korvelsec help ...".
void show_help(CLI::App& app, const std::vector<std::string>& words);

}  // namespace korvelsec

#endif
